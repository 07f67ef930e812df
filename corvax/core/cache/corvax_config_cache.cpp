/*
 * Keeps, for each resource ID, the latest item mirrored from a key-value store and an in-memory
 * locked item, each map behind its own mutex inside a shared State. Writes to the latest map go
 * through to the store and sync it, while the locked map never touches the store. When the store
 * reports a change, reload rebuilds the latest map from the store, refreshes locked items of the
 * same version, and tells the listener which records changed version. Wherever both mutexes are
 * held, latestMutex is taken before lockedMutex.
 */
#include "corvax/core/cache/corvax_config_cache.h"

#include <utility>

#include "corvax/core/log/corvax_log.h"
#include "corvax/core/log/corvax_log_hold.h"

CorvaxConfigCache::CorvaxConfigCache(
    const std::shared_ptr<CorvaxAppInfo>& appInfo,
    const std::shared_ptr<CorvaxKVStorageFactoryMediator>& kvFactory)
    : state_(std::make_shared<State>()) {
  // The update callback is installed only after the first load below, so no reload can start
  // before the map has been filled once.
  state_->store = kvFactory->createKVStorageWithName(appInfo->storageId());
  {
    CorvaxLogHold hold;  // entries reach the logger once the lock is let go
    std::lock_guard<std::mutex> guard(state_->latestMutex);
    state_->loadLocked();
  }
  // The callback holds only a weak reference, so a store notice that arrives after the cache and
  // its State are gone does nothing; while a reload runs, lock() keeps State alive.
  std::weak_ptr<State> weak = state_;
  state_->store->setUpdateCallback([weak] {
    if (auto state = weak.lock()) state->reload();
  });
}

void CorvaxConfigCache::State::loadLocked() {
  // Merges into latest rather than replacing it, so keys missing from the store keep their
  // entries; this is why reload empties latest before calling it.
  for (const std::string& key : store->allKeys()) latest[key] = store->objectForKey(key);
}

void CorvaxConfigCache::State::reload() {
  std::vector<CorvaxConfigItemPtr> replaced;
  ReloadListener listener;
  {
    CorvaxLogHold hold;
    std::lock_guard<std::mutex> latestGuard(latestMutex);
    std::lock_guard<std::mutex> lockedGuard(lockedMutex);
    std::map<std::string, CorvaxConfigItemPtr> before;
    // After the swap, latest is empty for the load and before keeps the old records for the
    // comparison below.
    before.swap(latest);
    loadLocked();
    // A locked item is replaced only by a reloaded record of the same version. For example, with
    // version 7 locked and version 7 in the store, the lock picks up the changed record of 7; with
    // version 8 in the store, the lock stays at 7.
    for (auto& entry : locked) {
      auto it = latest.find(entry.first);
      if (entry.second && it != latest.end() && it->second &&
          it->second->version == entry.second->version) {
        entry.second = it->second;
      }
    }
    // Only resources present both before and after, with differing versions, are reported; a
    // resource removed from the store or newly added is not.
    for (const auto& entry : before) {
      auto it = latest.find(entry.first);
      if (entry.second && it != latest.end() && it->second &&
          it->second->version != entry.second->version) {
        replaced.push_back(entry.second);
      }
    }
    // Copied under the lock and called only after both locks are released, so the listener may
    // call back into the cache without deadlocking.
    listener = reloadListener;
  }
  if (listener && !replaced.empty()) listener(replaced);
}

void CorvaxConfigCache::setReloadListener(ReloadListener listener) {
  CorvaxLogHold hold;
  std::lock_guard<std::mutex> guard(state_->latestMutex);
  state_->reloadListener = std::move(listener);
}

CorvaxConfigItemPtr CorvaxConfigCache::peekLatest(const std::string& resId) const {
  CorvaxLogHold hold;
  std::lock_guard<std::mutex> guard(state_->latestMutex);
  auto it = state_->latest.find(resId);
  return it == state_->latest.end() ? nullptr : it->second;
}

CorvaxConfigItemPtr CorvaxConfigCache::peekLocked(const std::string& resId) const {
  CorvaxLogHold hold;
  std::lock_guard<std::mutex> guard(state_->lockedMutex);
  auto it = state_->locked.find(resId);
  return it == state_->locked.end() ? nullptr : it->second;
}

CorvaxConfigItemPtr CorvaxConfigCache::latestConfigForId(const std::string& resId) const {
  // An empty ID returns null without locking or logging.
  if (resId.empty()) return nullptr;
  CorvaxLogHold hold;
  std::lock_guard<std::mutex> guard(state_->latestMutex);
  auto it = state_->latest.find(resId);
  if (it == state_->latest.end() || !it->second) return nullptr;
  corvaxWriteLog(ZOLTLogLevel::Info, __FILE__, 51, "CorvaxConfigCache::latestConfigForId",
                 "latestConfigForId:" + it->second->description());
  return it->second;
}

CorvaxConfigItemPtr CorvaxConfigCache::lockedConfigForId(const std::string& resId) const {
  if (resId.empty()) return nullptr;
  CorvaxLogHold hold;
  std::lock_guard<std::mutex> guard(state_->lockedMutex);
  auto it = state_->locked.find(resId);
  if (it == state_->locked.end() || !it->second) return nullptr;
  corvaxWriteLog(ZOLTLogLevel::Info, __FILE__, 98, "CorvaxConfigCache::lockedConfigForId",
                 "lockedConfigForId:" + it->second->description());
  return it->second;
}

void CorvaxConfigCache::setLatestConfig(const CorvaxConfigItemPtr& item) {
  if (!item || !item->isVaild()) return;
  CorvaxLogHold hold;
  std::lock_guard<std::mutex> guard(state_->latestMutex);
  auto it = state_->latest.find(item->id);
  // Task and version alone would also skip a refresh of the same version (a
  // switch-off, new limits), which must reach the store: only an equal
  // record is not written again.
  if (it != state_->latest.end() && it->second &&
      it->second->toJsonString() == item->toJsonString()) {
    return;
  }
  state_->latest[item->id] = item;
  // The write and the sync happen while latestMutex is held, so concurrent setters reach the store
  // in the same order as the map.
  state_->store->setObject(item, item->id);
  state_->store->sync();
}

void CorvaxConfigCache::removeLatestConfig(const std::string& resId) {
  CorvaxLogHold hold;
  std::lock_guard<std::mutex> guard(state_->latestMutex);
  state_->latest.erase(resId);
  state_->store->removeValueForKey(resId);
  state_->store->sync();
}

void CorvaxConfigCache::removeLatestConfigOfVersion(const std::string& resId, int32_t version) {
  CorvaxLogHold hold;
  std::lock_guard<std::mutex> guard(state_->latestMutex);
  // Reads the store rather than the map, because the map may lag behind another process's write.
  // For example, asked to drop version 3 while the store holds version 4, the map takes 4 and
  // nothing is deleted; if the store holds 3, an invalid record or none, the record is removed.
  CorvaxConfigItemPtr stored = state_->store->objectForKey(resId);
  if (stored && stored->isVaild() && stored->version != version) {
    state_->latest[resId] = stored;
    return;
  }
  state_->latest.erase(resId);
  state_->store->removeValueForKey(resId);
  state_->store->sync();
}

void CorvaxConfigCache::setLockedConfig(const CorvaxConfigItemPtr& item) {
  if (!item || !item->isVaild()) return;
  CorvaxLogHold hold;
  std::lock_guard<std::mutex> guard(state_->lockedMutex);
  // Overwrites any existing lock for the ID.
  state_->locked[item->id] = item;
}

CorvaxConfigItemPtr CorvaxConfigCache::lockIfUnlocked(const CorvaxConfigItemPtr& item,
                                                      bool* added) {
  *added = false;
  if (!item || !item->isVaild()) return nullptr;
  std::lock_guard<std::mutex> guard(state_->lockedMutex);
  // operator[] creates a null entry for a new ID, which then takes item; an existing lock is kept
  // and returned unchanged.
  CorvaxConfigItemPtr& locked = state_->locked[item->id];
  if (!locked) {
    locked = item;
    *added = true;
  }
  return locked;
}

void CorvaxConfigCache::unlockConfig(const std::string& resId) {
  CorvaxLogHold hold;
  std::lock_guard<std::mutex> guard(state_->lockedMutex);
  state_->locked.erase(resId);
}

void CorvaxConfigCache::clearAll() {
  CorvaxLogHold hold;
  // Same order as reload, latestMutex before lockedMutex; the store is cleared while latestMutex
  // is still held.
  std::lock_guard<std::mutex> latestGuard(state_->latestMutex);
  {
    std::lock_guard<std::mutex> lockedGuard(state_->lockedMutex);
    state_->latest.clear();
    state_->locked.clear();
  }
  state_->store->clearAll();
  state_->store->sync();
}

std::vector<CorvaxConfigItemPtr> CorvaxConfigCache::allLatestConfigs() const {
  CorvaxLogHold hold;
  std::lock_guard<std::mutex> guard(state_->latestMutex);
  std::vector<CorvaxConfigItemPtr> items;
  items.reserve(state_->latest.size());
  for (const auto& entry : state_->latest) {
    // Null entries are left out of the copy.
    if (entry.second) items.push_back(entry.second);
  }
  return items;
}
