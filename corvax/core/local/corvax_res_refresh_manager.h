// Announces resources to the application's refresh listeners.
#ifndef VANTRY_CORVAX_CORE_LOCAL_CORVAX_RES_REFRESH_MANAGER_H_
#define VANTRY_CORVAX_CORE_LOCAL_CORVAX_RES_REFRESH_MANAGER_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvax/core/local/corvax_res_refresh_listener.h"
#include "corvax/core/model/corvax_config_item.h"

// Listeners are called on the announcing thread, outside the lock, in
// registration order. Nothing is remembered while nobody listens.
class CorvaxResRefreshManager {
 public:
  void addListener(const std::shared_ptr<CorvaxResRefreshListener>& listener);
  void removeListener(const std::shared_ptr<CorvaxResRefreshListener>& listener);
  void notifyResLoaded(const CorvaxConfigItemPtr& item);

  // Differs in what a listener cares about.
  static bool hasChanged(const CorvaxConfigItem& previous, const CorvaxConfigItem& item);

 private:
  std::vector<std::shared_ptr<CorvaxResRefreshListener>> listenersCopy() const;

  mutable std::mutex mutex_;
  std::map<std::string, CorvaxConfigItemPtr> last_items_;
  std::vector<std::shared_ptr<CorvaxResRefreshListener>> listeners_;
};

#endif  // VANTRY_CORVAX_CORE_LOCAL_CORVAX_RES_REFRESH_MANAGER_H_
