// Per resource: the latest downloaded item (persisted) and the item locked for
// use in this process (memory only).
#ifndef VANTRY_CORVAX_CORE_CACHE_CORVAX_CONFIG_CACHE_H_
#define VANTRY_CORVAX_CORE_CACHE_CORVAX_CONFIG_CACHE_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/storage/corvax_kv_storage_factory_mediator.h"
#include "corvax/core/storage/corvax_kv_storage_mediator.h"

class CorvaxConfigCache {
 public:
  // Told, outside the cache's locks, which latest records a reload replaced
  // with another version.
  using ReloadListener = std::function<void(const std::vector<CorvaxConfigItemPtr>& replaced)>;

  // Opens the store named by the hub's storage ID and loads it. When another
  // process changes the store, the latest records are loaded again. This
  // process's locks stay (a lock pins a version for this process's callers);
  // a locked record of the version just reloaded is replaced by it, so a
  // switch-off reaches locked callers too.
  CorvaxConfigCache(const std::shared_ptr<CorvaxAppInfo>& appInfo,
                    const std::shared_ptr<CorvaxKVStorageFactoryMediator>& kvFactory);

  CorvaxConfigItemPtr latestConfigForId(const std::string& resId) const;
  CorvaxConfigItemPtr lockedConfigForId(const std::string& resId) const;
  // The same without the lookup's log line, for housekeeping.
  CorvaxConfigItemPtr peekLatest(const std::string& resId) const;
  CorvaxConfigItemPtr peekLocked(const std::string& resId) const;
  // Valid items only. An item equal to the stored one is not written again.
  void setLatestConfig(const CorvaxConfigItemPtr& item);
  void removeLatestConfig(const std::string& resId);
  // Removes the record only while the store still holds that version: when
  // another process recorded another one meanwhile (this cache has not
  // reloaded yet), that one is taken instead of being lost.
  void removeLatestConfigOfVersion(const std::string& resId, int32_t version);
  void setLockedConfig(const CorvaxConfigItemPtr& item);
  // Locks item unless its resource is locked already; answers the locked
  // record either way, and through *added whether it is item's new lock.
  CorvaxConfigItemPtr lockIfUnlocked(const CorvaxConfigItemPtr& item, bool* added);
  void unlockConfig(const std::string& resId);
  void clearAll();
  // A copy, in key order.
  std::vector<CorvaxConfigItemPtr> allLatestConfigs() const;
  void setReloadListener(ReloadListener listener);

 private:
  // Outlives the cache while an update callback runs on the store's thread.
  struct State {
    std::shared_ptr<CorvaxKVStorageMediator> store;
    mutable std::mutex latestMutex;
    std::map<std::string, CorvaxConfigItemPtr> latest;
    mutable std::mutex lockedMutex;
    std::map<std::string, CorvaxConfigItemPtr> locked;
    // Under latestMutex.
    ReloadListener reloadListener;

    void loadLocked();
    void reload();
  };

  std::shared_ptr<State> state_;
};

#endif  // VANTRY_CORVAX_CORE_CACHE_CORVAX_CONFIG_CACHE_H_
