#ifndef ZENDRA_CORE_ZENDRA_H_
#define ZENDRA_CORE_ZENDRA_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zendra/core/i_zendra.h"
#include "zendra/core/internal/data/data_manager.h"
#include "zendra/core/internal/net/request_manager.h"
#include "zendra/core/internal/support_weak_function.h"
#include "zendra/core/internal/zendra_setting.h"
#include "zendra/core/zolt_kv_storage_protocol.h"

namespace zendra {

// The client core. Operations may come from any thread: the managers are
// swapped under a short lock and each synchronises itself, so a query racing
// a switch sees either space or none, never a half-built one.
class Zendra : public IZendra, public ILocalDataInitListener, public SupportWeakFunction {
 public:
  static constexpr int32_t kCodeNotFound = 104;
  static constexpr int32_t kCodeStorageFail = 301;

  Zendra(std::shared_ptr<ZendraSetting> setting, DependencyInjector injector);
  ~Zendra() override;
  Zendra(const Zendra&) = delete;
  Zendra& operator=(const Zendra&) = delete;

  bool Init() override;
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
  void RemoveDataChangeListener(IDataChangeListener* listener) override;
  void AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) override;
  void RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) override;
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
    std::shared_ptr<DataManager> data;
    std::shared_ptr<RequestManager> request;
  };

  // A destroyed core stays "inited" but is never ready again.
  bool Ready() const { return inited_ && !stopping_ && !destroyed_; }
  Managers Current();
  bool InternalInit();
  void InternalDestroy();
  bool InitDataManager(std::shared_ptr<DataManager>* data);
  void ReInit();
  // Builds and publishes fresh managers for the current settings.
  bool BuildManagers();

  std::atomic<bool> inited_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> destroyed_{false};
  std::atomic<int32_t> error_code_{0};
  DependencyInjector injector_;
  std::shared_ptr<ZendraSetting> setting_;
  // Serialises Init, Destroy and rebuilds.
  std::mutex lifecycle_mutex_;
  // Guards the three pointers below; held only to copy or swap them.
  std::mutex state_mutex_;
  std::shared_ptr<ZOLTKVStorageProtocol> storage_;
  std::shared_ptr<DataManager> data_manager_;
  std::shared_ptr<RequestManager> request_manager_;
  // Guards both lists and their registration with a new data store.
  std::mutex listeners_mutex_;
  std::vector<IDataChangeListener*> data_change_listeners_;
  std::vector<std::shared_ptr<ILocalDataInitListener>> local_data_init_listeners_;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_ZENDRA_H_
