#ifndef ZENDRA_ZENDRA_MGR_ZENDRA_MANAGER_H_
#define ZENDRA_ZENDRA_MGR_ZENDRA_MANAGER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

#include "zendra/core/i_log.h"
#include "zendra/core/i_network.h"
#include "zendra/core/i_zendra.h"
#include "zendra/core/internal/listener_set.h"
#include "zendra/core/zolt_kv_storage_factory_protocol.h"
#include "zendra/zendra_mgr/i_zendra_api.h"
#include "zendra/zendra_mgr/zendra_request_listener.h"

namespace zendra {

// Does the service's work: completes the dependencies, owns the client core,
// fans data events out to the application and runs the periodic refresh.
//
// Locks, in the order they may be taken: refresh_mutex_ (starting and
// stopping the refresh thread), core_mutex_ (the core pointer), lists_mutex_
// (the pending request listeners). All three guard data only; no host
// callback or listener runs under any of them. The application's data
// listeners are called through a ListenerSet, without a lock.
class ZendraManager : public IZendraAPI,
                      public IDataChangeListener,
                      public PendingRequestOwner,
                      public std::enable_shared_from_this<ZendraManager> {
 public:
  ZendraManager() = default;
  ~ZendraManager() override;
  ZendraManager(const ZendraManager&) = delete;
  ZendraManager& operator=(const ZendraManager&) = delete;

  // A second call keeps the running core and only retries its Init.
  bool Init(const std::string& db_root_path, const ZendraConfig& config,
            DependencyInjector injector);
  // Stops the refresh and destroys the core; idempotent.
  void Shutdown();

  std::shared_ptr<ZendraData> SyncGetZendraDataByKey(const std::string& key) override;
  bool GetZendraDataByKey(const std::string& key, const DataCallback& callback) override;
  bool GetZendraAllDataMap(const DataMapCallback& callback) override;
  DataMap SyncGetZendraAllDataMap() override;
  bool RequestFullRemoteData(const StringMap& custom_properties, RequestCallback callback) override;
  // source: 0 at Init, 1 periodic, 4 application; only 0 and 4 keep the
  // custom properties for later periodic pulls.
  bool RequestFullRemoteData(int32_t source, const StringMap& custom_properties,
                             RequestCallback callback) override;
  bool RequestBatchRemoteDataByScene(const std::vector<int64_t>& scene_ids,
                                     const StringMap& custom_properties,
                                     RequestCallback callback) override;
  bool RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                               const StringMap& custom_properties,
                               RequestCallback callback) override;

  void AddDataChangeListener(std::shared_ptr<IDataChangeListener> listener);
  void RemoveDataChangeListener(const std::shared_ptr<IDataChangeListener>& listener);
  void AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener);
  void RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener);
  bool SwitchUserId(const std::string& user_id, const IZendraService::CodeCallback& callback);
  bool SwitchEnvironment(const std::string& environment,
                         const IZendraService::CodeCallback& callback);
  void SetTabBizSettings(ZendraTabBizSettings settings);
  // Zero or less turns the periodic refresh off.
  void SetUpdateInterval(int32_t seconds);
  // Requests accepted and not yet ended.
  size_t PendingRequestCount() EXCLUDES(lists_mutex_);

  // Fan the core's events out to the application's listeners, in order.
  void OnDataAdd(std::string key, ZendraData value) override;
  void OnDataChange(std::string key, ZendraData old_value, ZendraData new_value) override;
  void OnDataDelete(std::string key) override;
  void OnBizDataUpdate(const std::string& biz_data) override;

  void RemovePending(const IRequestResultListener* listener) EXCLUDES(lists_mutex_) override;

  // Keeps all but a short prefix of a secret out of logs.
  static std::string MaskSecret(const std::string& secret);

 private:
  // One refresh thread's own stop signal, so a restart never waits on a
  // lock the old thread holds.
  struct RefreshControl {
    platform::Mutex mutex;
    platform::CondVar wake;
    bool stop GUARDED_BY(mutex) = false;
  };

  // The three request paths: lists the listener as pending, hands it to the
  // core, and when the core refuses, logs "<op> fail" and ends it at once
  // with `refused_code` (kZendraClientStopped when there is no core).
  template <typename Interface>
  bool SubmitRequest(const char* op, std::vector<std::shared_ptr<Interface>>* pending,
                     RequestCallback callback, int32_t refused_code,
                     const std::function<bool(IZendra&, const std::shared_ptr<Interface>&)>& submit)
      EXCLUDES(lists_mutex_);
  void StartRefresh(int32_t seconds) EXCLUDES(refresh_mutex_);
  void StopRefresh() EXCLUDES(refresh_mutex_);
  void StopRefreshLocked() REQUIRES(refresh_mutex_);
  void RefreshLoop(const std::shared_ptr<RefreshControl>& control, int32_t seconds);
  std::shared_ptr<IZendra> Core() EXCLUDES(core_mutex_);
  void LogConfig(const ZendraConfig& config);

  platform::Mutex refresh_mutex_ ACQUIRED_BEFORE(core_mutex_);
  std::thread refresh_thread_ GUARDED_BY(refresh_mutex_);
  std::shared_ptr<RefreshControl> refresh_control_ GUARDED_BY(refresh_mutex_);
  platform::Mutex core_mutex_ ACQUIRED_BEFORE(lists_mutex_);
  std::shared_ptr<IZendra> core_ GUARDED_BY(core_mutex_);
  // Set once by Init, before anything else runs on this manager.
  std::shared_ptr<ILog> default_log_;
  std::shared_ptr<INetwork> default_network_;
  std::shared_ptr<ZOLTKVStorageFactoryProtocol> default_storage_factory_;
  // Registration with StoreRootWatch while the default stores are in use; 0
  // when none.
  std::atomic<uint64_t> store_root_ticket_{0};
  platform::Mutex lists_mutex_;
  std::vector<std::shared_ptr<IRequestFullResultListener>> pending_full_ GUARDED_BY(lists_mutex_);
  std::vector<std::shared_ptr<IRequestBatchResultListener>> pending_batch_ GUARDED_BY(lists_mutex_);
  std::vector<std::shared_ptr<IRequestSingleResultListener>> pending_single_
      GUARDED_BY(lists_mutex_);
  ListenerSet<std::shared_ptr<IDataChangeListener>> app_listeners_{
      ListenerSet<std::shared_ptr<IDataChangeListener>>::Duplicates::kKeep};
};

}  // namespace zendra

#endif  // ZENDRA_ZENDRA_MGR_ZENDRA_MANAGER_H_
