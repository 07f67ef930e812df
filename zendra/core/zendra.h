#ifndef ZENDRA_CORE_ZENDRA_H_
#define ZENDRA_CORE_ZENDRA_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "zendra/core/i_zendra.h"
#include "zendra/core/internal/data/data_manager.h"
#include "zendra/core/internal/listener_set.h"
#include "zendra/core/internal/net/request_manager.h"
#include "zendra/core/internal/support_weak_function.h"
#include "zendra/core/internal/zendra_setting.h"
#include "zendra/core/zendra_result_code.h"
#include "zendra/core/zolt_kv_storage_protocol.h"

namespace zendra {

// The client core. Operations may come from any thread.
//
// Locks, in the order they may be taken: lifecycle_mutex_ (Init, Destroy
// and switches, one at a time), then state_mutex_ (the current managers,
// held only to copy or swap them). Neither is held while a host listener or
// callback runs: a switch builds and loads the new space under the
// lifecycle lock, swaps it in, lets go, and only then ends the old space's
// requests, waits for its notifications and calls the switch callback. So a
// query racing a switch answers from the old space or the new one, and any
// callback may switch or destroy.
class Zendra : public IZendra, public ILocalDataInitListener, public SupportWeakFunction {
 public:
  static constexpr int32_t kCodeNotFound = kZendraNotFound;
  static constexpr int32_t kCodeStorageFail = kZendraStorageFailure;

  Zendra(std::shared_ptr<ZendraSetting> setting, DependencyInjector injector);
  ~Zendra() override;
  Zendra(const Zendra&) = delete;
  Zendra& operator=(const Zendra&) = delete;

  bool Init() override;
  // Ends every outstanding request with kZendraClientStopped and, once it
  // returns, no listener of this core is called again (but by a call under
  // way on this very thread).
  void Destroy() override;
  DependencyInjector GetDependencyInjector() override;
  std::shared_ptr<ZendraData> SyncGetZendraDataByKey(const std::string& key) override;
  bool GetZendraDataByKey(const std::string& key, const DataCallback& callback) override;
  DataMap SyncGetZendraAllDataMap() override;
  bool GetZendraAllDataMap(const DataMapCallback& callback) override;
  bool RequestFullRemoteData(int32_t source, StringMap custom_properties,
                             std::weak_ptr<IRequestFullResultListener> listener) override;
  bool RequestFullRemoteData(std::weak_ptr<IRequestFullResultListener> listener) override;
  bool RequestBatchRemoteDataByScene(const std::vector<int64_t>& scene_ids,
                                     StringMap custom_properties,
                                     std::weak_ptr<IRequestBatchResultListener> listener) override;
  bool RequestBatchRemoteDataByScene(const std::vector<int64_t>& scene_ids,
                                     std::weak_ptr<IRequestBatchResultListener> listener) override;
  bool RequestRemoteDataByKeys(const std::vector<std::string>& keys, StringMap custom_properties,
                               std::weak_ptr<IRequestSingleResultListener> listener) override;
  bool RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                               std::weak_ptr<IRequestSingleResultListener> listener) override;
  void AddDataChangeListener(IDataChangeListener* listener) override;
  // Waits for calls of the listener under way on other threads.
  void RemoveDataChangeListener(IDataChangeListener* listener) override;
  void AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) override;
  void RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) override;
  // The requests of the old space end with 103 (user) or 102 (environment,
  // host environment). The callback gets 0, or 301 when the new space's
  // store could not be opened (the core then has no space until the next
  // switch).
  bool SwitchUserId(const std::string& user_id, const CodeCallback& callback) override;
  bool SwitchEnvironment(const std::string& environment, const CodeCallback& callback) override;
  bool SwitchHostEnvironment(int32_t host_environment, const CodeCallback& callback) override;
  void SetUpdateInterval(int32_t seconds) override;
  void SetCustomProperties(StringMap properties) override;
  StringMap GetCustomProperties() override;
  void SetTabBizSettings(ZendraTabBizSettings settings) override;

  void OnLocalDataInitComplete(int32_t code) override;

  int32_t last_error_code() const { return error_code_; }
  std::string GenerateStorageId() const;

 private:
  struct Managers {
    std::shared_ptr<ZOLTKVStorageProtocol> storage;
    std::shared_ptr<DataManager> data;
    std::shared_ptr<RequestManager> request;
  };
  // How one switch reads in the log and what it changes.
  struct SwitchStep {
    const char* op;
    // "user_id=[u]", "environment=[e]", "host environment=[1]"
    std::string what;
    // An unchanged user logs its success line as a warning.
    bool warn_when_unchanged;
    // The code the old space's requests end with.
    int32_t stale_code;
    // Under the lifecycle lock: applies the new setting, false when it is
    // the current one already.
    std::function<bool()> apply;
  };

  // A destroyed core stays "inited" but is never ready again.
  bool Ready() const { return inited_ && !stopping_ && !destroyed_; }
  Managers Current() EXCLUDES(state_mutex_);
  bool Switch(const SwitchStep& step, const CodeCallback& callback) EXCLUDES(lifecycle_mutex_);
  // Builds and loads managers for the current settings; nothing is
  // published. False (with the error code set) when the store fails.
  bool BuildManagers(Managers* fresh) REQUIRES(lifecycle_mutex_);
  bool InitDataManager(Managers* fresh) REQUIRES(lifecycle_mutex_);
  // Publishes `fresh` and hands back what it replaces.
  Managers Publish(Managers fresh) REQUIRES(lifecycle_mutex_) EXCLUDES(state_mutex_);
  bool ReInit(Managers* old) REQUIRES(lifecycle_mutex_);
  // Ends a space that is no longer published: its requests end with `code`,
  // its notifications stop. Called with no lock held, since it calls out.
  void Retire(const Managers& old, int32_t code) EXCLUDES(lifecycle_mutex_);
  // Tells the application's load listeners that `data` has loaded.
  void AnnounceLoaded(const std::shared_ptr<DataManager>& data) EXCLUDES(lifecycle_mutex_);

  std::atomic<bool> inited_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> destroyed_{false};
  std::atomic<int32_t> error_code_{0};
  const DependencyInjector injector_;
  const std::shared_ptr<ZendraSetting> setting_;
  platform::Mutex lifecycle_mutex_ ACQUIRED_BEFORE(state_mutex_);
  platform::Mutex state_mutex_;
  std::shared_ptr<ZOLTKVStorageProtocol> storage_ GUARDED_BY(state_mutex_);
  std::shared_ptr<DataManager> data_manager_ GUARDED_BY(state_mutex_);
  std::shared_ptr<RequestManager> request_manager_ GUARDED_BY(state_mutex_);
  // Shared by every data store this core builds, so a removal also covers a
  // store that is being retired.
  const std::shared_ptr<DataManager::DataListeners> data_change_listeners_;
  ListenerSet<std::shared_ptr<ILocalDataInitListener>> local_data_init_listeners_{
      ListenerSet<std::shared_ptr<ILocalDataInitListener>>::Duplicates::kReplace};
};

}  // namespace zendra

#endif  // ZENDRA_CORE_ZENDRA_H_
