#include "zendra/zendra_mgr/zendra_service.h"

#include <utility>

#include "zendra/core/internal/call_gate.h"
#include "zendra/core/internal/request_failure_scope.h"
#include "zendra/core/zendra_result_code.h"
#include "zendra/zendra_mgr/gated_log.h"
#include "zendra/zendra_mgr/zd_listener_list.h"
#include "zendra/zendra_mgr/zendra_manager.h"

namespace zendra {
namespace {

// A request made after Destroy still ends once, and its callback finds the
// cause the requests Destroy ended were given.
void EndStopped(const IZendraService::RequestCallback& callback) {
  if (!callback) return;
  const RequestFailure cause = FailureForCode(kZendraClientStopped);
  const ScopedRequestFailure scope(cause);
  callback(kZendraClientStopped, 0, {});
}

// The callback, passing through `gate` while it runs. A call that finds the
// gate closed still goes through: only calls that began before Destroy ended
// the requests are waited for, and every later one is a refusal on the
// caller's own thread.
template <typename Callback>
Callback Gated(const std::shared_ptr<CallGate>& gate, Callback callback) {
  if (!callback) return callback;
  return [gate, callback = std::move(callback)](auto&&... args) {
    const CallGate::Pass pass(gate.get());
    callback(std::forward<decltype(args)>(args)...);
  };
}

}  // namespace

ZendraService::ZendraService()
    : flat_listeners_(std::make_shared<ZDListenerList>()),
      callbacks_(std::make_shared<CallGate>()),
      manager_(std::make_shared<ZendraManager>()) {}

ZendraService::~ZendraService() {
  Destroy();
}

// Destroy may come from any thread, a callback's included, while others
// still call in: the manager pointer is read and cleared atomically, and each
// call holds the manager it found until it returns.
std::shared_ptr<ZendraManager> ZendraService::Manager() const {
  return std::atomic_load(&manager_);
}

bool ZendraService::Init(const std::string& db_root_path, const ZendraConfig& config,
                         DependencyInjector injector) {
  const auto manager = Manager();
  if (!manager) return false;
  ZendraConfig copy = config;
  copy.sdk_version = GetSDKVersion();
  // The host's log is the host's code, like its callbacks.
  if (injector.log) injector.log = std::make_shared<GatedLog>(injector.log, callbacks_);
  return manager->Init(db_root_path, copy, std::move(injector));
}

void ZendraService::Destroy() {
  // Taken first: once the requests have ended (with 105) the host may free
  // this object while a Destroy from one of its listeners is still here.
  const std::shared_ptr<CallGate> gate = callbacks_;
  // Tear down here rather than whenever the last reference goes, so the
  // refresh thread and the core are gone when Destroy returns.
  const auto manager = std::atomic_exchange(&manager_, std::shared_ptr<ZendraManager>());
  if (manager) manager->Shutdown();
  // Every request has ended now. A callback or log line still being delivered
  // on another thread (a request thread logs to its end) may use what the
  // host frees once Destroy returns: wait for it, unless Destroy comes from
  // inside such a call itself. Later log lines are dropped.
  gate->CloseUnlessInside();
}

bool ZendraService::GetZendraDataByKey(const std::string& key, DataCallback callback) {
  if (const auto manager = Manager())
    manager->GetZendraDataByKey(key, Gated(callbacks_, std::move(callback)));
  return true;
}

std::shared_ptr<ZendraData> ZendraService::SyncGetZendraDataByKey(const std::string& key) {
  const auto manager = Manager();
  return manager ? manager->SyncGetZendraDataByKey(key) : nullptr;
}

bool ZendraService::GetZendraAllDataMap(DataMapCallback callback) {
  if (const auto manager = Manager())
    manager->GetZendraAllDataMap(Gated(callbacks_, std::move(callback)));
  return true;
}

IZendraService::DataMap ZendraService::SyncGetZendraAllDataMap() {
  const auto manager = Manager();
  return manager ? manager->SyncGetZendraAllDataMap() : DataMap();
}

bool ZendraService::RequestFullRemoteData(const StringMap& custom_properties,
                                          RequestCallback callback) {
  if (const auto manager = Manager()) {
    manager->RequestFullRemoteData(custom_properties, Gated(callbacks_, std::move(callback)));
  } else {
    EndStopped(callback);
  }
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
  if (const auto manager = Manager()) {
    manager->RequestBatchRemoteDataByScene(scene_ids, custom_properties,
                                           Gated(callbacks_, std::move(callback)));
  } else {
    EndStopped(callback);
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
  if (const auto manager = Manager()) {
    manager->RequestRemoteDataByKeys(keys, custom_properties,
                                     Gated(callbacks_, std::move(callback)));
  } else {
    EndStopped(callback);
  }
  return true;
}

void ZendraService::AddDataChangeListener(std::shared_ptr<IDataChangeListener> listener) {
  if (const auto manager = Manager()) manager->AddDataChangeListener(std::move(listener));
}

void ZendraService::RemoveDataChangeListener(std::shared_ptr<IDataChangeListener> listener) {
  if (const auto manager = Manager()) manager->RemoveDataChangeListener(listener);
}

void ZendraService::AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (const auto manager = Manager()) manager->AddLocalDataInitListener(std::move(listener));
}

void ZendraService::RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (const auto manager = Manager()) manager->RemoveLocalDataInitListener(std::move(listener));
}

bool ZendraService::SwitchUserId(const std::string& user_id, CodeCallback callback) {
  const auto manager = Manager();
  return manager && manager->SwitchUserId(user_id, Gated(callbacks_, std::move(callback)));
}

bool ZendraService::SwitchEnvironment(const std::string& environment, CodeCallback callback) {
  const auto manager = Manager();
  return manager && manager->SwitchEnvironment(environment, Gated(callbacks_, std::move(callback)));
}

void ZendraService::SetTabBizSettings(ZendraTabBizSettings settings) {
  if (const auto manager = Manager()) manager->SetTabBizSettings(std::move(settings));
}

void ZendraService::SetUpdateInterval(int32_t seconds) {
  if (const auto manager = Manager()) manager->SetUpdateInterval(seconds);
}

std::string ZendraService::GetSDKVersion() {
  return kSDKVersion;
}

}  // namespace zendra
