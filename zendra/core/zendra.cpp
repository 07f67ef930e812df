#include "zendra/core/zendra.h"

#include <algorithm>
#include <utility>

#include "zendra/core/zendra_log.h"
#include "zendra/core/zolt_kv_storage_factory_protocol.h"

namespace zendra {
namespace {

std::string JoinIds(const std::vector<int64_t>& ids) {
  std::string out;
  for (int64_t id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

std::string JoinKeys(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& key : keys) {
    if (!out.empty()) out += ',';
    out += key;
  }
  return out;
}

const char* HostName(int32_t host_environment) {
  switch (host_environment) {
    case 1:
      return "develop";
    case 2:
      return "pre";
    default:
      return "release";
  }
}

const char* ConfigTypeName(int32_t config_type) {
  switch (config_type) {
    case 3:
      return "config";
    case 2:
      return "switch";
    default:
      return "";
  }
}

}  // namespace

std::shared_ptr<IZendra> CreateZendra(ZendraConfig config, DependencyInjector injector) {
  if (config.system_id == 0) config.system_id = 10001;
  auto setting = std::make_shared<ZendraSetting>(std::move(config));
  auto core = std::make_shared<Zendra>(std::move(setting), std::move(injector));
  core->BindSelf(core);
  return core;
}

Zendra::Zendra(std::shared_ptr<ZendraSetting> setting, DependencyInjector injector)
    : injector_(std::move(injector)), setting_(std::move(setting)) {}

Zendra::~Zendra() {
  if (Ready()) Destroy();
}

Zendra::Managers Zendra::Current() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return {data_manager_, request_manager_};
}

bool Zendra::Init() {
  static const char* const kOp = "Init";
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  if (inited_) {
    ZD_LOG_WARN(kOp, "Already inited");
    return true;
  }
  if (stopping_) {
    ZD_LOG_WARN(kOp, "Being stopping");
    return false;
  }
  ZD_LOG_INFO(kOp, "Init start");
  error_code_ = 0;
  if (!InternalInit()) {
    ZD_LOG_INFO(kOp, "Init fail, error_code=[%d]", error_code_.load());
    return false;
  }
  ZD_LOG_INFO(kOp, "Init end");
  return true;
}

bool Zendra::InternalInit() {
  static const char* const kOp = "InternalInit";
  ZD_LOG_INFO(kOp, "Internal init start");
  if (!BuildManagers()) {
    ZD_LOG_INFO(kOp, "InitDataManager fail");
    return false;
  }
  inited_ = true;
  ZD_LOG_INFO(kOp, "Internal init end");
  return true;
}

bool Zendra::BuildManagers() {
  std::shared_ptr<DataManager> data;
  if (!InitDataManager(&data)) return false;
  auto request = RequestManager::Create(setting_, data, injector_.network);
  request->Init();
  data->Init();
  std::lock_guard<std::mutex> listeners(listeners_mutex_);
  for (auto* listener : data_change_listeners_) data->AddDataChangeListener(listener);
  for (const auto& listener : local_data_init_listeners_) {
    data->AddLocalDataInitListener(listener.get());
  }
  std::lock_guard<std::mutex> state(state_mutex_);
  data_manager_ = std::move(data);
  request_manager_ = std::move(request);
  return true;
}

std::string Zendra::GenerateStorageId() const {
  const ZendraConfig config = setting_->Snapshot();
  return config.app_id + "_" + std::to_string(config.system_id) + "_" + config.logic_environment +
         "_" + config.user_id + "_" + HostName(config.host_environment) + "_" +
         ConfigTypeName(config.tab_biz_settings.config_type) + "_" + std::to_string(config.target);
}

bool Zendra::InitDataManager(std::shared_ptr<DataManager>* data) {
  static const char* const kOp = "InitDataManager";
  const std::string storage_id = GenerateStorageId();
  ZD_LOG_INFO(kOp, "GenerateStorageId=[%s]", storage_id.c_str());
  std::shared_ptr<ZOLTKVStorageProtocol> storage;
  if (injector_.kv_storage_factory) {
    storage = injector_.kv_storage_factory->createKVStorageWithName(storage_id);
  }
  if (!storage) {
    error_code_ = kCodeStorageFail;
    ZD_LOG_ERROR(kOp, "CreateStorage fail");
    return false;
  }
  {
    std::lock_guard<std::mutex> state(state_mutex_);
    storage_ = storage;
  }
  *data = std::make_shared<DataManager>(setting_, std::move(storage));
  (*data)->BindSelf(*data);
  (*data)->AddLocalDataInitListener(this);
  return true;
}

void Zendra::Destroy() {
  static const char* const kOp = "Destroy";
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  if (!Ready()) return;
  stopping_ = true;
  ZD_LOG_INFO(kOp, "Destroy start");
  InternalDestroy();
  destroyed_ = true;
  stopping_ = false;
  ZD_LOG_INFO(kOp, "Destroy end");
}

void Zendra::InternalDestroy() {
  static const char* const kOp = "InternalDestroy";
  ZD_LOG_INFO(kOp, "Internal destroy start");
  Managers old;
  {
    std::lock_guard<std::mutex> state(state_mutex_);
    old.data = std::move(data_manager_);
    old.request = std::move(request_manager_);
    storage_.reset();
  }
  if (old.data) old.data->Destroy();
  if (old.request) old.request->ClearRequestQueue();
  ZD_LOG_INFO(kOp, "Internal destroy end");
}

void Zendra::ReInit() {
  static const char* const kOp = "ReInit";
  ZD_LOG_INFO(kOp, "user_id=[%s], environment=[%s]", setting_->GetUserId().c_str(),
              setting_->GetLogicEnvironment().c_str());
  Managers old;
  {
    std::lock_guard<std::mutex> state(state_mutex_);
    old.data = std::move(data_manager_);
    old.request = std::move(request_manager_);
    storage_.reset();
  }
  if (old.data) old.data->Destroy();
  if (old.request) old.request->ClearRequestQueue();
  if (!BuildManagers()) ZD_LOG_INFO(kOp, "InitDataManager fail");
}

DependencyInjector Zendra::GetDependencyInjector() {
  return injector_;
}

std::shared_ptr<ZendraData> Zendra::SyncGetZendraDataByKey(const std::string& key) {
  static const char* const kOp = "GetZendraDataByKey";
  if (key.empty()) {
    ZD_LOG_WARN(kOp, "Argument invalid");
    return nullptr;
  }
  if (!Ready()) return nullptr;
  const Managers managers = Current();
  if (!managers.data) return nullptr;
  ZD_LOG_INFO(kOp, "Get Data from key=[%s]", key.c_str());
  std::shared_ptr<ZendraData> found = managers.data->GetDataByKey(key);
  if (!found) {
    ZD_LOG_WARN(kOp, "Is not found, key=[%s]", key.c_str());
    return nullptr;
  }
  return std::make_shared<ZendraData>(*found);
}

bool Zendra::GetZendraDataByKey(const std::string& key, const DataCallback& callback) {
  static const char* const kOp = "GetZendraDataByKey";
  if (key.empty() || !callback) {
    ZD_LOG_WARN(kOp, "Argument invalid");
    return false;
  }
  if (!Ready()) return false;
  const Managers managers = Current();
  if (!managers.data) return false;
  ZD_LOG_INFO(kOp, "Get Data from key=[%s]", key.c_str());
  std::shared_ptr<ZendraData> found = managers.data->GetDataByKey(key);
  if (!found) {
    ZD_LOG_WARN(kOp, "Is not found, key=[%s]", key.c_str());
    callback(kCodeNotFound, nullptr);
    return false;
  }
  callback(0, std::make_shared<ZendraData>(*found));
  return true;
}

IZendra::DataMap Zendra::SyncGetZendraAllDataMap() {
  if (!Ready()) return {};
  const Managers managers = Current();
  return managers.data ? managers.data->GetAllDataMap() : DataMap();
}

bool Zendra::GetZendraAllDataMap(const DataMapCallback& callback) {
  static const char* const kOp = "GetZendraAllDataMap";
  if (!callback) {
    ZD_LOG_WARN(kOp, "Argument invalid");
    return false;
  }
  if (!Ready()) return false;
  const Managers managers = Current();
  if (!managers.data) return false;
  ZD_LOG_INFO(kOp, "Get all data success");
  callback(0, managers.data->GetAllDataMap());
  return true;
}

bool Zendra::RequestFullRemoteData(int32_t source, StringMap custom_properties,
                                   std::weak_ptr<IRequestFullResultListener> listener) {
  if (!Ready()) return false;
  const Managers managers = Current();
  if (!managers.request) return false;
  ZD_LOG_INFO("RequestFullRemoteData", "Request full data");
  managers.request->RequestFullRemoteData(source, std::move(custom_properties),
                                          std::move(listener));
  return true;
}

bool Zendra::RequestFullRemoteData(std::weak_ptr<IRequestFullResultListener> listener) {
  return RequestFullRemoteData(4, {}, std::move(listener));
}

bool Zendra::RequestBatchRemoteDataByScene(const std::vector<int64_t>& scene_ids,
                                           StringMap custom_properties,
                                           std::weak_ptr<IRequestBatchResultListener> listener) {
  if (!Ready()) return false;
  const Managers managers = Current();
  if (!managers.request) return false;
  ZD_LOG_INFO("RequestBatchRemoteDataByScene", "Request batch data by scene_id=[%s]",
              JoinIds(scene_ids).c_str());
  managers.request->RequestBatchRemoteData(scene_ids, std::move(custom_properties),
                                           std::move(listener));
  return true;
}

bool Zendra::RequestBatchRemoteDataByScene(const std::vector<int64_t>& scene_ids,
                                           std::weak_ptr<IRequestBatchResultListener> listener) {
  return RequestBatchRemoteDataByScene(scene_ids, {}, std::move(listener));
}

bool Zendra::RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                                     StringMap custom_properties,
                                     std::weak_ptr<IRequestSingleResultListener> listener) {
  static const char* const kOp = "RequestRemoteDataByKeys";
  if (keys.empty()) {
    ZD_LOG_ERROR(kOp, "key is empty");
    return false;
  }
  if (!Ready()) return false;
  const Managers managers = Current();
  if (!managers.request) return false;
  ZD_LOG_INFO(kOp, "Request single data by key=[%s]", JoinKeys(keys).c_str());
  managers.request->RequestRemoteDataByKeys(keys, std::move(custom_properties),
                                            std::move(listener));
  return true;
}

bool Zendra::RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                                     std::weak_ptr<IRequestSingleResultListener> listener) {
  if (keys.empty()) {
    ZD_LOG_ERROR("RequestRemoteDataByKeys", "keys is empty");
    return false;
  }
  return RequestRemoteDataByKeys(keys, {}, std::move(listener));
}

void Zendra::AddDataChangeListener(IDataChangeListener* listener) {
  static const char* const kOp = "AddDataChangeListener";
  if (listener == nullptr) {
    ZD_LOG_ERROR(kOp, "listener is nullptr");
    return;
  }
  if (!Ready()) return;
  ZD_LOG_INFO(kOp, "Add listener");
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  auto& list = data_change_listeners_;
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
  list.push_back(listener);
  if (auto data = Current().data) data->AddDataChangeListener(listener);
}

void Zendra::RemoveDataChangeListener(IDataChangeListener* listener) {
  static const char* const kOp = "RemoveDataChangeListener";
  if (listener == nullptr) {
    ZD_LOG_ERROR(kOp, "listener is nullptr");
    return;
  }
  if (!Ready()) return;
  ZD_LOG_INFO(kOp, "Remove listener");
  std::shared_ptr<DataManager> data;
  {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    auto& list = data_change_listeners_;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
    data = Current().data;
  }
  // Outside the list lock: this waits for calls in flight, which may need it.
  if (data) data->RemoveDataChangeListener(listener);
}

void Zendra::AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (!listener) return;
  std::shared_ptr<DataManager> data = Current().data;
  if (!data) {
    // No configuration space is open, so there is nothing to hear about.
    ZD_LOG_WARN("AddLocalDataInitListener", "no data store, listener ignored");
    return;
  }
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  auto& list = local_data_init_listeners_;
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
  list.push_back(listener);
  data->AddLocalDataInitListener(listener.get());
}

void Zendra::RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (!listener) return;
  std::shared_ptr<DataManager> data = Current().data;
  if (!data) {
    ZD_LOG_WARN("RemoveLocalDataInitListener", "no data store, listener ignored");
    return;
  }
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  auto& list = local_data_init_listeners_;
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
  data->RemoveLocalDataInitListener(listener.get());
}

bool Zendra::SwitchUserId(const std::string& user_id_in, const CodeCallback& callback) {
  static const char* const kOp = "SwitchUserId";
  const std::string user_id = user_id_in.empty() ? std::string("default_user") : user_id_in;
  if (!Ready()) return false;
  {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    if (!Ready()) return false;
    ZD_LOG_INFO(kOp, "Switch user_id=[%s]", user_id.c_str());
    if (user_id != setting_->GetUserId()) {
      setting_->SetUserId(user_id);
      ReInit();
      ZD_LOG_INFO(kOp, "Switch user_id=[%s] success", user_id.c_str());
    } else {
      ZD_LOG_WARN(kOp, "Switch user_id=[%s] success", user_id.c_str());
    }
  }
  if (callback) callback(0);
  return true;
}

bool Zendra::SwitchEnvironment(const std::string& environment, const CodeCallback& callback) {
  static const char* const kOp = "SwitchEnvironment";
  if (!Ready()) return false;
  {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    if (!Ready()) return false;
    ZD_LOG_INFO(kOp, "Switch environment=[%s]", environment.c_str());
    if (environment != setting_->GetLogicEnvironment()) {
      setting_->SetLogicEnvironment(environment);
      ReInit();
    }
    ZD_LOG_INFO(kOp, "Switch environment=[%s] success", environment.c_str());
  }
  if (callback) callback(0);
  return true;
}

bool Zendra::SwitchHostEnvironment(int32_t host_environment, const CodeCallback& callback) {
  static const char* const kOp = "SwitchHostEnvironment";
  if (!Ready()) return false;
  {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    if (!Ready()) return false;
    ZD_LOG_INFO(kOp, "Switch host environment=[%d]", host_environment);
    if (host_environment != setting_->GetHostEnvironment()) {
      setting_->SetHostEnvironment(host_environment);
      ReInit();
    }
    ZD_LOG_INFO(kOp, "Switch host environment=[%d] success", host_environment);
  }
  if (callback) callback(0);
  return true;
}

void Zendra::SetUpdateInterval(int32_t seconds) {
  setting_->SetUpdateInterval(seconds);
}

void Zendra::SetCustomProperties(StringMap properties) {
  setting_->SetCustomProperties(std::move(properties));
}

IZendra::StringMap Zendra::GetCustomProperties() {
  return setting_->GetCustomProperties();
}

void Zendra::SetTabBizSettings(ZendraTabBizSettings settings) {
  setting_->SetTabBizSettings(std::move(settings));
}

void Zendra::OnLocalDataInitComplete(int32_t code) {
  static const char* const kOp = "OnLocalDataInitComplete";
  if (code == 0) {
    ZD_LOG_INFO(kOp, "success");
  } else {
    ZD_LOG_ERROR(kOp, "error, error_code=[%d]", code);
  }
}

}  // namespace zendra
