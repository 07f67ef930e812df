/*
 * Keeps one IZendra core behind core_mutex_ and forwards queries, switches, settings and listener
 * registration to it, answering false, null or an empty map when there is none. Init fills in a
 * default log, network and storage for any the injector lacks, builds and starts the core,
 * subscribes the manager to its data events, and then acts on startup_flags. Remote requests pass
 * through SubmitRequest, which lists a listener in one of three pending lists before submitting.
 * Data events fan out to the application's listeners. A refresh thread, steered by a shared
 * RefreshControl, pulls full data periodically; Shutdown stops it before destroying the core.
 */
#include "zendra/zendra_mgr/zendra_manager.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

#include "zendra/core/internal/request_failure_scope.h"
#include "zendra/core/log_impl.h"
#include "zendra/core/zendra_log.h"
#include "zendra/core/zendra_log_hold.h"
#include "zendra/core/zendra_result_code.h"
#include "zendra/deps_impl/network_impl.h"
#include "zendra/deps_impl/store_root_watch.h"
#include "zendra/deps_impl/zd_tavo_factory_impl.h"

namespace zendra {
namespace {

using Lock = platform::MutexLock<platform::Mutex>;

// Source tags for full pulls; the init and application tags also store the request's custom
// properties in the core, and periodic pulls reuse those.
constexpr int32_t kSourceInit = 0;
constexpr int32_t kSourcePeriodic = 1;
constexpr int32_t kSourceApplication = 4;

// Erase-remove of every entry whose pointer, seen as the base listener type, equals item; absent
// items leave the list unchanged. The cast lets one base pointer be matched against lists of
// different derived interfaces.
template <typename T>
void ErasePointer(std::vector<std::shared_ptr<T>>* list, const IRequestResultListener* item) {
  list->erase(std::remove_if(list->begin(), list->end(),
                             [item](const std::shared_ptr<T>& entry) {
                               return static_cast<const IRequestResultListener*>(entry.get()) ==
                                      item;
                             }),
              list->end());
}

}  // namespace

// Stops the refresh thread and destroys the core, ending any outstanding requests.
ZendraManager::~ZendraManager() {
  Shutdown();
}

// A 12-character secret becomes its first 4 characters plus "****"; an 11-character or empty one
// becomes just "****".
std::string ZendraManager::MaskSecret(const std::string& secret) {
  // Long secrets keep a four-character prefix to tell keys apart; short
  // ones keep nothing.
  const size_t shown = secret.size() >= 12 ? 4 : 0;
  return secret.substr(0, shown) + "****";
}

// app_key is written only in masked form; each scene id and each model or extra parameter gets a
// line of its own.
void ZendraManager::LogConfig(const ZendraConfig& config) {
  static const char* const kOp = "Init";
  ZD_LOG_INFO(kOp,
              "app_id=%s,app_key=%s,system_id=%d,app_id=%s,logic_environment=%s,platform=%d,"
              "language=%s,sdk_version=%s,user_id=%s,app_version=%s,os_version=%s,bundle_id=%s\n",
              config.app_id.c_str(), MaskSecret(config.app_key).c_str(), config.system_id,
              config.app_id.c_str(), config.logic_environment.c_str(), config.platform,
              config.language.c_str(), config.sdk_version.c_str(), config.user_id.c_str(),
              config.app_version.c_str(), config.os_version.c_str(), config.bundle_id.c_str());
  const ZendraTabBizSettings& biz = config.tab_biz_settings;
  for (int64_t scene_id : biz.scene_ids) {
    ZD_LOG_INFO(kOp, "sceneId=%lld\n", static_cast<long long>(scene_id));
  }
  ZD_LOG_INFO(kOp, "configType=%d, tab_sdk_version=%s\n", biz.config_type,
              biz.tab_sdk_version.c_str());
  for (const auto& [key, value] : biz.model_params) {
    ZD_LOG_INFO(kOp, "Model Params key=%s, value=%s\n", key.c_str(), value.c_str());
  }
  for (const auto& [key, value] : biz.extra_params) {
    ZD_LOG_INFO(kOp, "Extra Params key=%s, value=%s\n", key.c_str(), value.c_str());
  }
}

// A second call returns the running core's Init result without reading config or injector.
bool ZendraManager::Init(const std::string& db_root_path, const ZendraConfig& config,
                         DependencyInjector injector) {
  static const char* const kOp = "Init";
  // A second Init keeps the running client rather than orphaning it with its
  // listeners and requests.
  if (auto existing = Core()) return existing->Init();
  // Defaults are kept in members so they live as long as the manager; the log is set current
  // before LogConfig so the config lines reach it.
  if (!injector.log) {
    default_log_ = std::make_shared<LogImpl>();
    injector.log = default_log_;
  }
  SetCurrentLog(injector.log);
  LogConfig(config);
  if (!injector.network) {
    default_network_ = std::make_shared<NetworkImpl>();
    injector.network = default_network_;
  }
  // Only when the library supplies storage is the shared factory initialised at db_root_path and a
  // store root ticket taken; Shutdown leaves it.
  if (!injector.kv_storage_factory) {
    auto factory = ZDTavoFactoryImpl::sharedInstance();
    default_storage_factory_ = factory;
    injector.kv_storage_factory = factory;
    factory->initializeKVStorage(db_root_path);
    store_root_ticket_ = StoreRootWatch::Enter(db_root_path, injector.log);
  }
  ZD_LOG_INFO(kOp, "db_root_path = %s", db_root_path.c_str());

  // The core is published before its Init runs, so calls made meanwhile already reach it.
  std::shared_ptr<IZendra> core = CreateZendra(config, injector);
  {
    Lock lock(&core_mutex_);
    core_ = core;
  }
  // The manager subscribes to data events only if Init succeeds.
  const bool ok = core->Init();
  if (ok) {
    core->AddDataChangeListener(this);
    ZD_LOG_INFO(kOp, "ZendraService init success");
  } else {
    ZD_LOG_ERROR(kOp, "ZendraService init fail");
  }
  // Runs even after a failed Init. Bit 2 starts periodic refresh, bit 1 an immediate full pull
  // tagged as init; startup_flags 3 does both, 0 neither.
  if ((config.startup_flags & 2) != 0) StartRefresh(config.update_interval);
  if ((config.startup_flags & 1) != 0) {
    RequestFullRemoteData(kSourceInit, config.custom_properties, nullptr);
  }
  return ok;
}

// Refresh stops first so the loop cannot start a pull against a core being destroyed.
void ZendraManager::Shutdown() {
  StopRefresh();
  std::shared_ptr<IZendra> core;
  {
    Lock lock(&core_mutex_);
    // Moving the core out under the lock makes every later Core() return null, so forwarding calls
    // fail; Destroy runs outside the lock.
    core = std::move(core_);
  }
  // Ends every outstanding request (their callbacks hear 105) and waits for
  // notifications under way on other threads.
  if (core) core->Destroy();
  // exchange(0) leaves the store root once, even when Shutdown runs again from the destructor.
  if (const uint64_t ticket = store_root_ticket_.exchange(0)) StoreRootWatch::Leave(ticket);
}

// The returned copy keeps the core alive for the caller even if Shutdown runs meanwhile.
std::shared_ptr<IZendra> ZendraManager::Core() {
  Lock lock(&core_mutex_);
  return core_;
}

std::shared_ptr<ZendraData> ZendraManager::SyncGetZendraDataByKey(const std::string& key) {
  auto core = Core();
  return core ? core->SyncGetZendraDataByKey(key) : nullptr;
}

bool ZendraManager::GetZendraDataByKey(const std::string& key, const DataCallback& callback) {
  auto core = Core();
  return core && core->GetZendraDataByKey(key, callback);
}

bool ZendraManager::GetZendraAllDataMap(const DataMapCallback& callback) {
  auto core = Core();
  return core && core->GetZendraAllDataMap(callback);
}

IZendraAPI::DataMap ZendraManager::SyncGetZendraAllDataMap() {
  auto core = Core();
  return core ? core->SyncGetZendraAllDataMap() : DataMap();
}

// Calls from the application are tagged kSourceApplication, so their custom properties are stored.
bool ZendraManager::RequestFullRemoteData(const StringMap& custom_properties,
                                          RequestCallback callback) {
  return RequestFullRemoteData(kSourceApplication, custom_properties, std::move(callback));
}

template <typename Interface>
bool ZendraManager::SubmitRequest(
    const char* op, std::vector<std::shared_ptr<Interface>>* pending, RequestCallback callback,
    int32_t refused_code,
    const std::function<bool(IZendra&, const std::shared_ptr<Interface>&)>& submit) {
  // The listener holds the manager only weakly, so a pending request never keeps it alive.
  auto listener = std::make_shared<ZendraRequestListener<Interface>>(
      std::weak_ptr<PendingRequestOwner>(weak_from_this()), std::move(callback));
  // Listed before the request exists, so an answer racing this call still
  // finds and releases it.
  {
    Lock lock(&lists_mutex_);
    pending->push_back(listener);
  }
  auto core = Core();
  if (core && submit(*core, listener)) return true;
  ZD_LOG_ERROR(op, "%s fail", op);
  // A refused request still ends once, here and now; this also releases it.
  const int32_t code = core ? refused_code : kZendraClientStopped;
  const RequestFailure cause = FailureForCode(code);
  // The scope lets ZDRequestFailure_Current report this cause inside the callback.
  const ScopedRequestFailure scope(cause);
  listener->OnFail(code);
  return false;
}

bool ZendraManager::RequestFullRemoteData(int32_t source, const StringMap& custom_properties,
                                          RequestCallback callback) {
  return SubmitRequest<IRequestFullResultListener>(
      "RequestFullRemoteData", &pending_full_, std::move(callback), kZendraClientStopped,
      [source, &custom_properties](IZendra& core,
                                   const std::shared_ptr<IRequestFullResultListener>& listener) {
        if (!core.RequestFullRemoteData(source, custom_properties, listener)) return false;
        // Properties are stored only after the core accepted the request; periodic pulls read them
        // back instead of overwriting.
        if (source == kSourceInit || source == kSourceApplication) {
          core.SetCustomProperties(custom_properties);
        }
        return true;
      });
}

bool ZendraManager::RequestBatchRemoteDataByScene(const std::vector<int64_t>& scene_ids,
                                                  const StringMap& custom_properties,
                                                  RequestCallback callback) {
  // A refused scene request always reports kZendraClientStopped.
  return SubmitRequest<IRequestBatchResultListener>(
      "RequestBatchRemoteDataByScene", &pending_batch_, std::move(callback), kZendraClientStopped,
      [&scene_ids, &custom_properties](
          IZendra& core, const std::shared_ptr<IRequestBatchResultListener>& listener) {
        return core.RequestBatchRemoteDataByScene(scene_ids, custom_properties, listener);
      });
}

bool ZendraManager::RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                                            const StringMap& custom_properties,
                                            RequestCallback callback) {
  return SubmitRequest<IRequestSingleResultListener>(
      "RequestRemoteDataByKeys", &pending_single_, std::move(callback),
      keys.empty() ? kZendraEmptyAnswer : kZendraClientStopped,
      [&keys, &custom_properties](IZendra& core,
                                  const std::shared_ptr<IRequestSingleResultListener>& listener) {
        return core.RequestRemoteDataByKeys(keys, custom_properties, listener);
      });
}

// Callers pass only the base pointer, so all three lists are searched.
void ZendraManager::RemovePending(const IRequestResultListener* listener) {
  Lock lock(&lists_mutex_);
  ErasePointer(&pending_full_, listener);
  ErasePointer(&pending_batch_, listener);
  ErasePointer(&pending_single_, listener);
}

size_t ZendraManager::PendingRequestCount() {
  Lock lock(&lists_mutex_);
  return pending_full_.size() + pending_batch_.size() + pending_single_.size();
}

// Application listeners are held by the manager, not the core, so they outlive a core swap;
// removal matches by raw pointer.
void ZendraManager::AddDataChangeListener(std::shared_ptr<IDataChangeListener> listener) {
  app_listeners_.Add(std::move(listener));
}

void ZendraManager::RemoveDataChangeListener(const std::shared_ptr<IDataChangeListener>& listener) {
  app_listeners_.Remove(listener.get());
}

// With no core the listener is dropped, not kept for a later Init.
void ZendraManager::AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (auto core = Core()) core->AddLocalDataInitListener(std::move(listener));
}

void ZendraManager::RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (auto core = Core()) core->RemoveLocalDataInitListener(std::move(listener));
}

bool ZendraManager::SwitchUserId(const std::string& user_id,
                                 const IZendraService::CodeCallback& callback) {
  auto core = Core();
  return core && core->SwitchUserId(user_id, callback);
}

bool ZendraManager::SwitchEnvironment(const std::string& environment,
                                      const IZendraService::CodeCallback& callback) {
  auto core = Core();
  return core && core->SwitchEnvironment(environment, callback);
}

void ZendraManager::SetTabBizSettings(ZendraTabBizSettings settings) {
  if (auto core = Core()) core->SetTabBizSettings(std::move(settings));
}

// Restarts the refresh timer even when no core exists; zero or a negative value only stops it.
void ZendraManager::SetUpdateInterval(int32_t seconds) {
  if (auto core = Core()) core->SetUpdateInterval(seconds);
  StartRefresh(seconds);
}

// Each fan-out holds the manager, so a listener that destroys the service
// does not pull it away under the walk; without a holder the manager is
// being destroyed elsewhere, and that waits for this call.
void ZendraManager::OnDataAdd(std::string key, ZendraData value) {
  const auto hold = weak_from_this().lock();
  app_listeners_.ForEach([&](IDataChangeListener* listener) { listener->OnDataAdd(key, value); });
}

void ZendraManager::OnDataChange(std::string key, ZendraData old_value, ZendraData new_value) {
  const auto hold = weak_from_this().lock();
  app_listeners_.ForEach(
      [&](IDataChangeListener* listener) { listener->OnDataChange(key, old_value, new_value); });
}

void ZendraManager::OnDataDelete(std::string key) {
  const auto hold = weak_from_this().lock();
  app_listeners_.ForEach([&](IDataChangeListener* listener) { listener->OnDataDelete(key); });
}

void ZendraManager::OnBizDataUpdate(const std::string& biz_data) {
  const auto hold = weak_from_this().lock();
  app_listeners_.ForEach(
      [&](IDataChangeListener* listener) { listener->OnBizDataUpdate(biz_data); });
}

void ZendraManager::StartRefresh(int32_t seconds) {
  const ZendraLogHold log_hold;  // lines reach the log once the lock is let go
  Lock lock(&refresh_mutex_);
  // Any previous loop is signalled and joined, or detached when called from that loop, before a
  // new one starts.
  StopRefreshLocked();
  if (seconds <= 0) {
    ZD_LOG_WARN("StartRefresh", "update interval %d ignored, periodic refresh is off", seconds);
    return;
  }
  // The control is shared with the thread, so a detached loop still sees its own stop flag after
  // the member is reset.
  auto control = std::make_shared<RefreshControl>();
  refresh_control_ = control;
  refresh_thread_ = std::thread([this, control, seconds] { RefreshLoop(control, seconds); });
}

void ZendraManager::StopRefresh() {
  Lock lock(&refresh_mutex_);
  StopRefreshLocked();
}

// stop is set under the control mutex and waiters are woken, so a sleeping loop leaves at once
// instead of at its deadline.
void ZendraManager::StopRefreshLocked() {
  if (refresh_control_) {
    {
      Lock stop(&refresh_control_->mutex);
      refresh_control_->stop = true;
      refresh_control_->wake.NotifyAll();
    }
    refresh_control_.reset();
  }
  if (refresh_thread_.joinable()) {
    // A restart from inside the refresh thread cannot join itself; the old
    // loop has its own stop signal and leaves on its own.
    if (refresh_thread_.get_id() == std::this_thread::get_id()) {
      refresh_thread_.detach();
    } else {
      refresh_thread_.join();
    }
  }
}

void ZendraManager::RefreshLoop(const std::shared_ptr<RefreshControl>& control, int32_t seconds) {
  Lock lock(&control->mutex);
  while (!control->stop) {
    // Clamping keeps now + interval from overflowing; a huge interval waits until time_point::max.
    const auto now = std::chrono::steady_clock::now();
    const auto room = std::chrono::steady_clock::time_point::max() - now;
    const auto interval = std::chrono::seconds(seconds);
    const auto deadline =
        interval < room ? now + interval : std::chrono::steady_clock::time_point::max();
    // Rechecking stop and the clock absorbs spurious wakeups.
    while (!control->stop && std::chrono::steady_clock::now() < deadline) {
      control->wake.WaitUntil(&control->mutex, deadline);
    }
    if (control->stop) break;
    // The pull runs without the control lock, so a restart is never kept
    // waiting on it.
    lock.Unlock();
    ZD_LOG_INFO("operator ()", "schedule pull timestamp:%s",
                std::to_string(static_cast<long long>(std::time(nullptr))).c_str());
    // The manager may be on its way out; then the pull is skipped.
    auto self = weak_from_this().lock();
    // The pull reuses the core's stored custom properties and is tagged periodic, so it does not
    // store them again.
    auto core = Core();
    if (self && core)
      self->RequestFullRemoteData(kSourcePeriodic, core->GetCustomProperties(), nullptr);
    // Relocked before the outer loop reads stop again.
    lock.Lock();
  }
}

}  // namespace zendra
