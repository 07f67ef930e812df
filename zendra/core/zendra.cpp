/*
 * Builds, publishes and retires the set of storage, data manager and request manager that serves
 * one combination of settings. Init builds a set and publishes it under state_mutex_. Queries and
 * requests take a copy of the current set through Current and work on it without locks, so a
 * concurrent switch or Destroy cannot free it under them. Switch changes one setting under
 * lifecycle_mutex_, rebuilds and publishes a new set, then retires the old one and notifies
 * listeners outside the lock; Destroy publishes an empty set and retires the old one in the same
 * way.
 */
#include "zendra/core/zendra.h"

#include <utility>

#include "zendra/core/internal/host_call.h"
#include "zendra/core/zendra_log.h"
#include "zendra/core/zendra_log_hold.h"
#include "zendra/core/zolt_kv_storage_factory_protocol.h"

namespace zendra {
namespace {

// Comma-joins ids for a log line, e.g. {3, 17} gives "3,17"; empty input gives an empty string.
std::string JoinIds(const std::vector<int64_t>& ids) {
  std::string out;
  for (int64_t id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

// Same as JoinIds for keys; each key is copied as it is, without quoting.
std::string JoinKeys(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& key : keys) {
    if (!out.empty()) out += ',';
    out += key;
  }
  return out;
}

// Names the host environment in storage ids: 1 is develop, 2 is pre, and any other value, 0
// included, is release.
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

// Names the config type in storage ids: 3 is config, 2 is switch, and any other value is empty,
// which leaves two adjacent underscores in the id.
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

// A system_id of 0 is replaced by 10001 before the settings are built. BindSelf receives the
// owning shared_ptr once it exists, which the constructor cannot see.
std::shared_ptr<IZendra> CreateZendra(ZendraConfig config, DependencyInjector injector) {
  if (config.system_id == 0) config.system_id = 10001;
  auto setting = std::make_shared<ZendraSetting>(std::move(config));
  auto core = std::make_shared<Zendra>(std::move(setting), std::move(injector));
  core->BindSelf(core);
  return core;
}

// The data-change listener set is made once per core, replacing duplicates, and handed to every
// data manager built later, so it outlives rebuilds.
Zendra::Zendra(std::shared_ptr<ZendraSetting> setting, DependencyInjector injector)
    : injector_(std::move(injector)),
      setting_(std::move(setting)),
      data_change_listeners_(std::make_shared<DataManager::DataListeners>(
          DataManager::DataListeners::Duplicates::kReplace)) {}

// Destroy checks Ready again under the lifecycle lock, so a race with an explicit Destroy ends in
// a single retirement.
Zendra::~Zendra() {
  if (Ready()) Destroy();
}

// Copies the three pointers under state_mutex_. Callers then use the copies without the lock, and
// shared ownership keeps the managers alive even if Publish replaces them meanwhile.
Zendra::Managers Zendra::Current() {
  platform::MutexLock lock(&state_mutex_);
  return {storage_, data_manager_, request_manager_};
}

bool Zendra::Init() {
  static const char* const kOp = "Init";
  // Declared before the lock, so it is destroyed after the lock is released.
  const ZendraLogHold log_hold;  // lines reach the log once the lock is let go
  platform::MutexLock lifecycle(&lifecycle_mutex_);
  // A second Init reports success without rebuilding, while a call during Destroy's unlocked
  // middle phase fails.
  if (inited_) {
    ZD_LOG_WARN(kOp, "Already inited");
    return true;
  }
  if (stopping_) {
    ZD_LOG_WARN(kOp, "Being stopping");
    return false;
  }
  ZD_LOG_INFO(kOp, "Init start");
  // Reset so that a code from an earlier attempt does not outlive this one; InitDataManager sets
  // kCodeStorageFail when storage cannot be made.
  error_code_ = 0;
  // InternalInit
  ZD_LOG_INFO("InternalInit", "Internal init start");
  Managers fresh;
  if (!BuildManagers(&fresh)) {
    ZD_LOG_INFO("InternalInit", "InitDataManager fail");
    ZD_LOG_INFO(kOp, "Init fail, error_code=[%d]", error_code_.load());
    return false;
  }
  Publish(std::move(fresh));
  inited_ = true;
  ZD_LOG_INFO("InternalInit", "Internal init end");
  ZD_LOG_INFO(kOp, "Init end");
  return true;
}

// Either builds a full set or reports failure. Only storage creation can fail, because the later
// steps return nothing that is checked. The request manager is created from the new data manager,
// so InitDataManager must come first.
bool Zendra::BuildManagers(Managers* fresh) {
  if (!InitDataManager(fresh)) return false;
  fresh->request = RequestManager::Create(setting_, fresh->data, injector_.network);
  fresh->request->Init();
  // Loads the store; only the core and the request manager hear of it here.
  // The application's load listeners are told once the space is published
  // and every lock is released.
  fresh->data->Init();
  return true;
}

// Swaps all three pointers in one critical section, so Current never sees a mix of old and new
// managers. The previous set is handed back for the caller to retire outside the lock; Publish({})
// empties the core.
Zendra::Managers Zendra::Publish(Managers fresh) {
  platform::MutexLock state(&state_mutex_);
  Managers old{std::move(storage_), std::move(data_manager_), std::move(request_manager_)};
  storage_ = std::move(fresh.storage);
  data_manager_ = std::move(fresh.data);
  request_manager_ = std::move(fresh.request);
  return old;
}

// Example: app_id "a", system_id 10001, logic_environment "dev", user_id "u", host 0, config_type
// 3 and target 2 give "a_10001_dev_u_release_config_2". Changing any of these settings names a
// different storage, which is why switches rebuild the set.
std::string Zendra::GenerateStorageId() const {
  const ZendraConfig config = setting_->Snapshot();
  return config.app_id + "_" + std::to_string(config.system_id) + "_" + config.logic_environment +
         "_" + config.user_id + "_" + HostName(config.host_environment) + "_" +
         ConfigTypeName(config.tab_biz_settings.config_type) + "_" + std::to_string(config.target);
}

// Fails with kCodeStorageFail when no factory is injected or the factory returns null, and in that
// case leaves fresh untouched. The core registers itself as a load listener, so
// OnLocalDataInitComplete can log each load.
bool Zendra::InitDataManager(Managers* fresh) {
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
  fresh->storage = storage;
  fresh->data = std::make_shared<DataManager>(setting_, std::move(storage), data_change_listeners_);
  fresh->data->BindSelf(fresh->data);
  fresh->data->AddLocalDataInitListener(this);
  return true;
}

// Runs in three phases. Under the lifecycle lock it sets stopping_ and unpublishes the set.
// Without the lock it retires the old set and clears the listeners. Under the lock again it sets
// destroyed_. stopping_ makes an Init that arrives during the middle phase fail instead of
// building a set this Destroy would never retire.
void Zendra::Destroy() {
  static const char* const kOp = "Destroy";
  Managers old;
  {
    const ZendraLogHold log_hold;
    platform::MutexLock lifecycle(&lifecycle_mutex_);
    if (!Ready()) return;
    stopping_ = true;
    ZD_LOG_INFO(kOp, "Destroy start");
    ZD_LOG_INFO("InternalDestroy", "Internal destroy start");
    old = Publish({});
  }
  // Outside the lock: the requests' listeners and the notifications under
  // way may call back in (a switch or Destroy finds the core stopping).
  Retire(old, kZendraClientStopped);
  // Both listener sets belong to the core and survive rebuilds, so only Destroy empties them.
  data_change_listeners_->Clear();
  local_data_init_listeners_.Clear();
  {
    const ZendraLogHold log_hold;
    platform::MutexLock lifecycle(&lifecycle_mutex_);
    destroyed_ = true;
    stopping_ = false;
    ZD_LOG_INFO("InternalDestroy", "Internal destroy end");
    ZD_LOG_INFO(kOp, "Destroy end");
  }
}

// Pending requests are ended with code first, and then the data manager is destroyed. Any member
// may be null, e.g. in the empty set that a failed rebuild published.
void Zendra::Retire(const Managers& old, int32_t code) {
  if (old.request) old.request->ClearRequestQueue(code);
  if (old.data) old.data->Destroy();
}

// Builds a set for the settings just changed and publishes it even when the build failed. The
// previous set comes back through old, for the caller to retire after unlocking.
bool Zendra::ReInit(Managers* old) {
  static const char* const kOp = "ReInit";
  ZD_LOG_INFO(kOp, "user_id=[%s], environment=[%s]", setting_->GetUserId().c_str(),
              setting_->GetLogicEnvironment().c_str());
  Managers fresh;
  const bool built = BuildManagers(&fresh);
  if (!built) ZD_LOG_INFO(kOp, "InitDataManager fail");
  // Queries answer from the old space until the new one is loaded; a failed
  // build leaves no space, since the old one is for other settings.
  *old = Publish(std::move(fresh));
  return built;
}

// Notifies only when the newly published store has finished loading, each listener with code 0. A
// failed rebuild publishes no data manager, so no listener is told.
void Zendra::AnnounceLoaded(const std::shared_ptr<DataManager>& data) {
  if (!data || !data->IsInited()) return;
  local_data_init_listeners_.ForEach(
      [](ILocalDataInitListener* listener) { listener->OnLocalDataInitComplete(0); });
}

// step.apply runs under the lifecycle lock and reports whether a setting changed; only then is the
// set rebuilt. Returns false only when the core is not Ready. A failed rebuild still returns true
// and passes kCodeStorageFail to the callback. Example: SwitchUserId to the current id logs a
// warning and calls callback(kZendraOk) without rebuilding.
bool Zendra::Switch(const SwitchStep& step, const CodeCallback& callback) {
  if (!Ready()) return false;
  Managers old;
  bool rebuilt = false;
  int32_t code = kZendraOk;
  {
    const ZendraLogHold log_hold;
    platform::MutexLock lifecycle(&lifecycle_mutex_);
    // Ready may have changed between the unlocked check and taking the lock.
    if (!Ready()) return false;
    ZD_LOG_INFO(step.op, "Switch %s", step.what.c_str());
    if (step.apply()) {
      rebuilt = true;
      if (ReInit(&old)) {
        ZD_LOG_INFO(step.op, "Switch %s success", step.what.c_str());
      } else {
        code = kCodeStorageFail;
        ZD_LOG_ERROR(step.op, "Switch %s fail, error_code=[%d]", step.what.c_str(), code);
      }
    } else if (step.warn_when_unchanged) {
      ZD_LOG_WARN(step.op, "Switch %s success", step.what.c_str());
    } else {
      ZD_LOG_INFO(step.op, "Switch %s success", step.what.c_str());
    }
  }
  // Outside the lock, old requests are ended with step.stale_code and load listeners hear of the
  // new store; both may call back into the core.
  if (rebuilt) {
    Retire(old, step.stale_code);
    AnnounceLoaded(Current().data);
  }
  // The callback runs last, on the calling thread, after retirement and notification.
  if (callback) callback(code);
  return true;
}

DependencyInjector Zendra::GetDependencyInjector() {
  return injector_;
}

// Returns a separate copy of the entry, so later updates to the store or its destruction do not
// touch the caller's object.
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

// Unlike the sync form, a missing key still calls the callback with kCodeNotFound and null, then
// returns false. Invalid arguments or no open store return false without calling it.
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

// Returns an empty map both when the store is empty and when none is open.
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

// Returns true once the request is handed to the request manager, not when it completes; the
// result reaches the weakly held listener.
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

// Uses source 4 and no extra custom properties.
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
  // The empty list is refused before the Ready check, so the error is logged even on a stopped
  // core.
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

// Refuses an empty list itself, so the error is logged as "keys is empty" and the overload below
// is never reached.
bool Zendra::RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                                     std::weak_ptr<IRequestSingleResultListener> listener) {
  if (keys.empty()) {
    ZD_LOG_ERROR("RequestRemoteDataByKeys", "keys is empty");
    return false;
  }
  return RequestRemoteDataByKeys(keys, {}, std::move(listener));
}

// Ignored without a log when the core is not Ready.
void Zendra::AddDataChangeListener(IDataChangeListener* listener) {
  static const char* const kOp = "AddDataChangeListener";
  if (listener == nullptr) {
    ZD_LOG_ERROR(kOp, "listener is nullptr");
    return;
  }
  if (!Ready()) return;
  ZD_LOG_INFO(kOp, "Add listener");
  // Every data store of this core notifies through the one set.
  data_change_listeners_->Add(listener);
}

void Zendra::RemoveDataChangeListener(IDataChangeListener* listener) {
  static const char* const kOp = "RemoveDataChangeListener";
  if (listener == nullptr) {
    ZD_LOG_ERROR(kOp, "listener is nullptr");
    return;
  }
  if (!Ready()) return;
  ZD_LOG_INFO(kOp, "Remove listener");
  data_change_listeners_->Remove(listener);
}

// Registration needs an open store. A listener added after the store has loaded is told at once
// with code 0 through CallHost. A registered listener hears of later rebuilds through
// AnnounceLoaded.
void Zendra::AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (!listener) return;
  std::shared_ptr<DataManager> data = Current().data;
  if (!data) {
    // No configuration space is open, so there is nothing to hear about.
    ZD_LOG_WARN("AddLocalDataInitListener", "no data store, listener ignored");
    return;
  }
  local_data_init_listeners_.Add(listener);
  // Every space this core opens is loaded by the time it is published.
  if (data->IsInited()) {
    CallHost("a local data listener", [&] { listener->OnLocalDataInitComplete(0); });
  }
}

// Removal is by raw pointer, so any shared_ptr to the same object removes it.
void Zendra::RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (!listener) return;
  if (!Current().data) {
    ZD_LOG_WARN("RemoveLocalDataInitListener", "no data store, listener ignored");
    return;
  }
  local_data_init_listeners_.Remove(listener.get());
}

// An empty id becomes "default_user". Switch runs the apply step before returning, while the local
// user_id still exists.
bool Zendra::SwitchUserId(const std::string& user_id_in, const CodeCallback& callback) {
  const std::string user_id = user_id_in.empty() ? std::string("default_user") : user_id_in;
  return Switch({"SwitchUserId", "user_id=[" + user_id + "]", true, kZendraUserChanged,
                 [this, &user_id] {
                   if (user_id == setting_->GetUserId()) return false;
                   setting_->SetUserId(user_id);
                   return true;
                 }},
                callback);
}

// Unlike a user switch, an unchanged environment is logged at info level, and an empty environment
// is used as given.
bool Zendra::SwitchEnvironment(const std::string& environment, const CodeCallback& callback) {
  return Switch(
      {"SwitchEnvironment", "environment=[" + environment + "]", false, kZendraEnvironmentChanged,
       [this, &environment] {
         if (environment == setting_->GetLogicEnvironment()) return false;
         setting_->SetLogicEnvironment(environment);
         return true;
       }},
      callback);
}

bool Zendra::SwitchHostEnvironment(int32_t host_environment, const CodeCallback& callback) {
  return Switch(
      {"SwitchHostEnvironment", "host environment=[" + std::to_string(host_environment) + "]",
       false, kZendraEnvironmentChanged,
       [this, host_environment] {
         if (host_environment == setting_->GetHostEnvironment()) return false;
         setting_->SetHostEnvironment(host_environment);
         return true;
       }},
      callback);
}

// Changes only the stored setting; nothing is rebuilt here.
void Zendra::SetUpdateInterval(int32_t seconds) {
  setting_->SetUpdateInterval(seconds);
}

void Zendra::SetCustomProperties(StringMap properties) {
  setting_->SetCustomProperties(std::move(properties));
}

IZendra::StringMap Zendra::GetCustomProperties() {
  return setting_->GetCustomProperties();
}

// config_type is part of the storage id, but nothing is rebuilt here, so the change reaches
// storage only at the next switch that rebuilds.
void Zendra::SetTabBizSettings(ZendraTabBizSettings settings) {
  setting_->SetTabBizSettings(std::move(settings));
}

// Only logs; the application's load listeners are told through AddLocalDataInitListener and
// AnnounceLoaded.
void Zendra::OnLocalDataInitComplete(int32_t code) {
  static const char* const kOp = "OnLocalDataInitComplete";
  if (code == 0) {
    ZD_LOG_INFO(kOp, "success");
  } else {
    ZD_LOG_ERROR(kOp, "error, error_code=[%d]", code);
  }
}

}  // namespace zendra
