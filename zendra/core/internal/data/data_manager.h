#ifndef ZENDRA_CORE_INTERNAL_DATA_DATA_MANAGER_H_
#define ZENDRA_CORE_INTERNAL_DATA_DATA_MANAGER_H_

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "zendra/core/i_data_change_listener.h"
#include "zendra/core/i_local_data_init_listener.h"
#include "zendra/core/internal/call_gate.h"
#include "zendra/core/internal/listener_set.h"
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
//
// Locks, in the order they may be taken: mutex_, then fixed_mutex_. Both
// guard data only; no listener, and no store write after loading, runs
// under either. Listeners are called afterwards through ListenerSets.
class DataManager : public SupportWeakFunction, public std::enable_shared_from_this<DataManager> {
 public:
  using DataMap = std::map<std::string, std::shared_ptr<ZendraData>>;
  using DataListeners = ListenerSet<IDataChangeListener*>;
  static constexpr const char* kContextKey = "kZendraRequestContext";

  // `listeners` may be shared by the data stores of one client, so that a
  // removal also covers a store on its way out; null gives a set of its own.
  DataManager(std::shared_ptr<ZendraSetting> setting,
              std::shared_ptr<ZOLTKVStorageProtocol> storage,
              std::shared_ptr<DataListeners> listeners = nullptr);
  DataManager(const DataManager&) = delete;
  DataManager& operator=(const DataManager&) = delete;

  // Loads the persisted values on the calling thread.
  void Init();
  // Stops notifications (waiting for those under way on other threads),
  // answers no more pulls and lets go of the store. Queries still answer
  // from the cache, so a query racing a switch never finds nothing; the
  // cache goes with the object.
  void Destroy();
  bool IsInited() const { return inited_; }

  // Fresh copies of every cached value.
  DataMap GetAllDataMap();
  // True when no value is cached.
  bool IsEmpty();
  // The cached record itself (never changed afterwards); null when absent.
  std::shared_ptr<ZendraData> GetDataByKey(const std::string& key);
  std::string GetContext();

  void AddDataChangeListener(IDataChangeListener* listener);
  // Once this returns, the listener is not called again (except by a call
  // under way on this very thread).
  void RemoveDataChangeListener(IDataChangeListener* listener);
  // Called at once with 0 when the data are loaded already.
  void AddLocalDataInitListener(ILocalDataInitListener* listener);
  void RemoveLocalDataInitListener(ILocalDataInitListener* listener);

  // Applies a decoded answer. The answer is checked whole first: one that
  // cannot be read entirely (an entry or member the decoder skipped, an
  // unknown op, no context) changes nothing, in memory or in the store, and
  // gives false. Entries under keys the store cannot keep, and updates whose
  // value does not decode, are left out of both with a log line.
  bool HandleResponseData(const PullResponse& response);

  // Whether the store can keep an entry under `key`: not empty, not the
  // context's own key, and short enough for a store record.
  static bool IsStorableKey(const std::string& key);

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
  // What an accepted answer changes; built before anything is changed.
  struct Plan {
    SortedConfigs sorted;
    // The decoded values of `sorted.updated`, in the same order.
    std::vector<std::shared_ptr<ZendraData>> values;
  };

  bool Live() const { return inited_ && !destroyed_; }
  bool SortConfigs(const PullResponse& response, const char* op, SortedConfigs* out);
  bool PlanResponse(const PullResponse& response, Plan* plan);
  std::vector<std::string> MissingFromResponse(const PullResponse& response);
  std::shared_ptr<ZendraData> LookUpLocked(const std::string& key) REQUIRES_SHARED(mutex_);
  bool IsFrozen(const std::string& key);
  void StoreResponse(const PullResponse& response, const SortedConfigs& sorted);
  void Deliver(const std::vector<Event>& events, const std::string& biz_data);

  std::atomic<bool> inited_{false};
  std::atomic<bool> destroyed_{false};
  const std::shared_ptr<ZendraSetting> setting_;
  // Fixed keys cannot change after construction, so no lock is needed to
  // know whether any exist.
  const std::set<std::string> fixed_keys_;
  platform::SharedMutex mutex_ ACQUIRED_BEFORE(fixed_mutex_);
  std::shared_ptr<ZOLTKVStorageProtocol> storage_ GUARDED_BY(mutex_);
  std::string context_ GUARDED_BY(mutex_);
  DataMap data_cache_ GUARDED_BY(mutex_);
  platform::Mutex fixed_mutex_;
  DataMap fixed_cache_ GUARDED_BY(fixed_mutex_);
  const std::shared_ptr<DataListeners> data_change_listeners_;
  ListenerSet<ILocalDataInitListener*> local_data_init_listeners_{
      ListenerSet<ILocalDataInitListener*>::Duplicates::kReplace};
  // Every notification passes it; Destroy closes it.
  CallGate notifications_;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_DATA_DATA_MANAGER_H_
