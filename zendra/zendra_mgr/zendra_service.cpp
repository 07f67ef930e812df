#include "zendra/zendra_mgr/zendra_service.h"

#include <utility>

#include "zendra/zendra_mgr/zd_listener_list.h"
#include "zendra/zendra_mgr/zendra_manager.h"

namespace zendra {

ZendraService::ZendraService()
    : flat_listeners_(std::make_shared<ZDListenerList>()),
      manager_(std::make_shared<ZendraManager>()) {}

ZendraService::~ZendraService() {
  Destroy();
}

bool ZendraService::Init(const std::string& db_root_path, const ZendraConfig& config,
                         DependencyInjector injector) {
  if (!manager_) return false;
  ZendraConfig copy = config;
  copy.sdk_version = GetSDKVersion();
  return manager_->Init(db_root_path, copy, std::move(injector));
}

void ZendraService::Destroy() {
  // Tear down here rather than whenever the last reference goes, so the
  // refresh thread and the core are gone when Destroy returns.
  if (manager_) manager_->Shutdown();
  manager_.reset();
}

bool ZendraService::GetZendraDataByKey(const std::string& key, DataCallback callback) {
  if (manager_) manager_->GetZendraDataByKey(key, callback);
  return true;
}

std::shared_ptr<ZendraData> ZendraService::SyncGetZendraDataByKey(const std::string& key) {
  return manager_ ? manager_->SyncGetZendraDataByKey(key) : nullptr;
}

bool ZendraService::GetZendraAllDataMap(DataMapCallback callback) {
  if (manager_) manager_->GetZendraAllDataMap(callback);
  return true;
}

IZendraService::DataMap ZendraService::SyncGetZendraAllDataMap() {
  return manager_ ? manager_->SyncGetZendraAllDataMap() : DataMap();
}

bool ZendraService::RequestFullRemoteData(const StringMap& custom_properties,
                                          RequestCallback callback) {
  if (manager_) manager_->RequestFullRemoteData(custom_properties, std::move(callback));
  return true;
}

bool ZendraService::RequestBatchRemoteDataByScene(int64_t scene_id,
                                                  const StringMap& custom_properties,
                                                  RequestCallback callback) {
  return RequestBatchRemoteDataByScenes({scene_id}, custom_properties, std::move(callback));
}

bool ZendraService::RequestBatchRemoteDataByScenes(const std::vector<int64_t>& scene_ids,
                                                   const StringMap& custom_properties,
                                                   RequestCallback callback) {
  if (manager_) {
    manager_->RequestBatchRemoteDataByScene(scene_ids, custom_properties, std::move(callback));
  }
  return true;
}

bool ZendraService::RequestSingleRemoteDataByKey(const std::string& key,
                                                 const StringMap& custom_properties,
                                                 RequestCallback callback) {
  return RequestRemoteDataByKeys({key}, custom_properties, std::move(callback));
}

bool ZendraService::RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                                            const StringMap& custom_properties,
                                            RequestCallback callback) {
  if (manager_) manager_->RequestRemoteDataByKeys(keys, custom_properties, std::move(callback));
  return true;
}

void ZendraService::AddDataChangeListener(std::shared_ptr<IDataChangeListener> listener) {
  if (manager_) manager_->AddDataChangeListener(std::move(listener));
}

void ZendraService::RemoveDataChangeListener(std::shared_ptr<IDataChangeListener> listener) {
  if (manager_) manager_->RemoveDataChangeListener(listener);
}

void ZendraService::AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (manager_) manager_->AddLocalDataInitListener(std::move(listener));
}

void ZendraService::RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (manager_) manager_->RemoveLocalDataInitListener(std::move(listener));
}

bool ZendraService::SwitchUserId(const std::string& user_id, CodeCallback callback) {
  return manager_ && manager_->SwitchUserId(user_id, callback);
}

bool ZendraService::SwitchEnvironment(const std::string& environment, CodeCallback callback) {
  return manager_ && manager_->SwitchEnvironment(environment, callback);
}

void ZendraService::SetTabBizSettings(ZendraTabBizSettings settings) {
  if (manager_) manager_->SetTabBizSettings(std::move(settings));
}

void ZendraService::SetUpdateInterval(int32_t seconds) {
  if (manager_) manager_->SetUpdateInterval(seconds);
}

std::string ZendraService::GetSDKVersion() {
  return kSDKVersion;
}

}  // namespace zendra
