// Items of configuration tasks, for loads of one specific version.
#ifndef VANTRY_CORVAX_CORE_CACHE_CORVAX_TASK_CONFIG_CACHE_H_
#define VANTRY_CORVAX_CORE_CACHE_CORVAX_TASK_CONFIG_CACHE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/storage/corvax_kv_storage_factory_mediator.h"
#include "corvax/core/storage/corvax_kv_storage_mediator.h"

// Writes through to its store but starts empty: it only knows this run's tasks.
class CorvaxTaskConfigCache {
 public:
  // Stands for every version in taskIdsForRes.
  static constexpr int32_t kAnyVersion = 2147483647;

  CorvaxTaskConfigCache(const std::shared_ptr<CorvaxAppInfo>& appInfo,
                        const std::shared_ptr<CorvaxKVStorageFactoryMediator>& kvFactory);

  CorvaxConfigItemPtr configForTaskId(const std::string& taskId) const;
  void setTaskConfig(const CorvaxConfigItemPtr& item, const std::string& taskId);
  void removeTaskConfig(const std::string& taskId);
  // Task IDs in key order; version -1 gives none.
  std::vector<std::string> taskIdsForRes(const std::string& resId, int32_t version) const;

 private:
  std::shared_ptr<CorvaxAppInfo> app_info_;
  std::map<std::string, CorvaxConfigItemPtr> tasks_;
  std::shared_ptr<CorvaxKVStorageMediator> store_;
  mutable std::mutex mutex_;
};

#endif  // VANTRY_CORVAX_CORE_CACHE_CORVAX_TASK_CONFIG_CACHE_H_
