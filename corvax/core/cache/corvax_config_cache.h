// Per resource: the latest downloaded item (persisted) and the item locked for
// use in this process (memory only).
#ifndef VANTRY_CORVAX_CORE_CACHE_CORVAX_CONFIG_CACHE_H_
#define VANTRY_CORVAX_CORE_CACHE_CORVAX_CONFIG_CACHE_H_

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
  // Opens the store named by the hub's storage ID and loads it. When another
  // process changes the store, both maps are dropped and the store reloaded:
  // this process's locks end there.
  CorvaxConfigCache(const std::shared_ptr<CorvaxAppInfo>& appInfo,
                    const std::shared_ptr<CorvaxKVStorageFactoryMediator>& kvFactory);

  CorvaxConfigItemPtr latestConfigForId(const std::string& resId) const;
  CorvaxConfigItemPtr lockedConfigForId(const std::string& resId) const;
  // Valid items only. An item equal to the stored one is not written again.
  void setLatestConfig(const CorvaxConfigItemPtr& item);
  void removeLatestConfig(const std::string& resId);
  void setLockedConfig(const CorvaxConfigItemPtr& item);
  void unlockConfig(const std::string& resId);
  void clearAll();
  // A copy, in key order.
  std::vector<CorvaxConfigItemPtr> allLatestConfigs() const;

 private:
  // Outlives the cache while an update callback runs on the store's thread.
  struct State {
    std::shared_ptr<CorvaxKVStorageMediator> store;
    mutable std::mutex latestMutex;
    std::map<std::string, CorvaxConfigItemPtr> latest;
    mutable std::mutex lockedMutex;
    std::map<std::string, CorvaxConfigItemPtr> locked;

    void loadLocked();
    void reload();
  };

  std::shared_ptr<State> state_;
};

#endif  // VANTRY_CORVAX_CORE_CACHE_CORVAX_CONFIG_CACHE_H_
