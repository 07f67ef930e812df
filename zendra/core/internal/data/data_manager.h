#ifndef ZENDRA_CORE_INTERNAL_DATA_DATA_MANAGER_H_
#define ZENDRA_CORE_INTERNAL_DATA_DATA_MANAGER_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "zendra/core/i_data_change_listener.h"
#include "zendra/core/i_local_data_init_listener.h"
#include "zendra/core/internal/net/pull_response.h"
#include "zendra/core/internal/support_weak_function.h"
#include "zendra/core/internal/zendra_setting.h"
#include "zendra/core/zendra_data.h"
#include "zendra/core/zolt_kv_storage_protocol.h"

namespace zendra {

// The values of one configuration space: an in-memory cache answering every
// query, the persisted copy loaded at Init, and the context the next pull
// sends back. Cached records are never changed once stored; a new value
// replaces the pointer.
class DataManager : public SupportWeakFunction, public std::enable_shared_from_this<DataManager> {
 public:
  using DataMap = std::map<std::string, std::shared_ptr<ZendraData>>;
  static constexpr const char* kContextKey = "kZendraRequestContext";

  DataManager(std::shared_ptr<ZendraSetting> setting,
              std::shared_ptr<ZOLTKVStorageProtocol> storage);
  DataManager(const DataManager&) = delete;
  DataManager& operator=(const DataManager&) = delete;

  // Loads the persisted values on the calling thread.
  void Init();
  // Waits for notifications being delivered, then forgets everything.
  void Destroy();
  bool IsInited() const { return inited_; }

  // Fresh copies of every cached value.
  DataMap GetAllDataMap();
  // The cached record itself (never changed afterwards); null when absent.
  std::shared_ptr<ZendraData> GetDataByKey(const std::string& key);
  std::string GetContext();

  void AddDataChangeListener(IDataChangeListener* listener);
  // Once this returns, the listener is not called again.
  void RemoveDataChangeListener(IDataChangeListener* listener);
  void AddLocalDataInitListener(ILocalDataInitListener* listener);
  void RemoveLocalDataInitListener(ILocalDataInitListener* listener);

  // Applies a decoded answer; false when it changed nothing.
  bool HandleResponseData(const PullResponse& response);

 private:
  struct Event {
    enum Kind { kAdd, kChange, kDelete } kind;
    std::string key;
    std::shared_ptr<ZendraData> old_value;
    std::shared_ptr<ZendraData> new_value;
  };
  struct SortedConfigs {
    std::vector<const Config*> updated;
    std::vector<std::string> deleted;
  };

  bool SortConfigs(const PullResponse& response, const char* op, SortedConfigs* out);
  std::vector<std::string> MissingFromResponse(const PullResponse& response);
  std::shared_ptr<ZendraData> LookUpLocked(const std::string& key);
  void StoreResponse(const PullResponse& response, const SortedConfigs& sorted);
  void Deliver(const std::vector<Event>& events, const std::string& biz_data);
  std::vector<IDataChangeListener*> DataListeners();

  std::atomic<bool> inited_{false};
  std::shared_mutex mutex_;
  std::shared_ptr<ZendraSetting> setting_;
  std::shared_ptr<ZOLTKVStorageProtocol> storage_;
  std::string context_;
  DataMap data_cache_;
  // Fixed keys cannot change after construction, so no lock is needed to
  // know whether any exist.
  const std::set<std::string> fixed_keys_;
  std::mutex fixed_mutex_;
  DataMap fixed_cache_;
  std::mutex listeners_mutex_;
  std::vector<IDataChangeListener*> data_change_listeners_;
  std::vector<ILocalDataInitListener*> local_data_init_listeners_;
  // Held while listeners are called, so removal and Destroy wait for calls
  // in flight; recursive so a listener may remove itself.
  std::recursive_mutex notify_mutex_;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_DATA_DATA_MANAGER_H_
