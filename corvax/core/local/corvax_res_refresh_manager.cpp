/*
 * Keeps the application's refresh listeners and, per resource id, the record last announced to
 * them. notifyResLoaded compares each new record with that remembered one: the first record seen
 * for an id goes to onResFirstLoaded, a changed one goes to onResRefreshed, and an unchanged one
 * goes to nobody. Every listener call is wrapped in corvaxCallHost.
 */
#include "corvax/core/local/corvax_res_refresh_manager.h"

#include <algorithm>

#include "corvax/core/Util/corvax_host_call.h"

void CorvaxResRefreshManager::addListener(
    const std::shared_ptr<CorvaxResRefreshListener>& listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> guard(mutex_);
  // The same listener added twice is kept once, so it is called once per announcement.
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void CorvaxResRefreshManager::removeListener(
    const std::shared_ptr<CorvaxResRefreshListener>& listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> guard(mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

std::vector<std::shared_ptr<CorvaxResRefreshListener>> CorvaxResRefreshManager::listenersCopy()
    const {
  std::lock_guard<std::mutex> guard(mutex_);
  return listeners_;
}

bool CorvaxResRefreshManager::hasChanged(const CorvaxConfigItem& previous,
                                         const CorvaxConfigItem& item) {
  // Any other field differing, e.g. only a new download URL at the same version, counts as no
  // change and is not announced.
  if (previous.version != item.version) return true;
  return previous.close != item.close || previous.fileExtra != item.fileExtra ||
         previous.app_min_ver != item.app_min_ver || previous.app_max_ver != item.app_max_ver;
}

void CorvaxResRefreshManager::notifyResLoaded(const CorvaxConfigItemPtr& item) {
  if (!item || !item->isVaild()) return;
  auto listeners = listenersCopy();
  // A record that arrives while nobody listens is not remembered, so the first record after a
  // listener registers is announced as a first load.
  if (listeners.empty()) return;
  CorvaxConfigItemPtr previous;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = last_items_.find(item->id);
    if (it != last_items_.end()) previous = it->second;
    // The new record replaces the old one even when nothing changed, so the next comparison is
    // made against the latest record.
    last_items_[item->id] = item;
  }
  if (previous && !hasChanged(*previous, *item)) return;
  // Listeners get their own record: the one remembered here stays as it was.
  auto copy = std::make_shared<CorvaxConfigItem>(*item);
  if (previous) {
    for (const auto& listener : listenersCopy()) {
      corvaxCallHost("a refresh listener", [&] { listener->onResRefreshed(copy->id, copy); });
    }
    return;
  }
  for (const auto& listener : listeners) {
    corvaxCallHost("a refresh listener", [&] { listener->onResFirstLoaded(copy->id, copy); });
  }
}
