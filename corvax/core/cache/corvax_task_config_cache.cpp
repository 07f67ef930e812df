/*
 * Maps task IDs to configuration items in memory and writes each change through to a store named
 * after the hub's storage ID with "_task" appended. Lookups read only the memory map, so items
 * stored by earlier runs are never loaded. One mutex guards both the map and the store calls.
 */
#include "corvax/core/cache/corvax_task_config_cache.h"

#include "corvax/core/log/corvax_log.h"

CorvaxTaskConfigCache::CorvaxTaskConfigCache(
    const std::shared_ptr<CorvaxAppInfo>& appInfo,
    const std::shared_ptr<CorvaxKVStorageFactoryMediator>& kvFactory)
    : app_info_(appInfo),
      store_(kvFactory->createKVStorageWithName(appInfo->storageId() + "_task")) {}

CorvaxConfigItemPtr CorvaxTaskConfigCache::configForTaskId(const std::string& taskId) const {
  if (taskId.empty()) return nullptr;
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = tasks_.find(taskId);
  if (it == tasks_.end() || !it->second) return nullptr;
  corvaxWriteLog(ZOLTLogLevel::Info, __FILE__, 34, "CorvaxTaskConfigCache::configForTaskId",
                 "configForTaskId:" + it->second->description());
  return it->second;
}

void CorvaxTaskConfigCache::setTaskConfig(const CorvaxConfigItemPtr& item,
                                          const std::string& taskId) {
  // An empty task ID, a null item or an invalid item is dropped silently; a task ID that is
  // already known is overwritten.
  if (taskId.empty() || !item || !item->isVaild()) return;
  std::lock_guard<std::mutex> guard(mutex_);
  tasks_[taskId] = item;
  store_->setObject(item, taskId);
  store_->sync();
}

void CorvaxTaskConfigCache::removeTaskConfig(const std::string& taskId) {
  std::lock_guard<std::mutex> guard(mutex_);
  tasks_.erase(taskId);
  store_->removeValueForKey(taskId);
  store_->sync();
}

std::vector<std::string> CorvaxTaskConfigCache::taskIdsForRes(const std::string& resId,
                                                              int32_t version) const {
  std::vector<std::string> ids;
  // Checked before locking, because -1 matches no item. For example, kAnyVersion lists every task
  // of resId, while version 5 lists only the tasks whose item has version 5.
  if (version == -1) return ids;
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& entry : tasks_) {
    const CorvaxConfigItemPtr& item = entry.second;
    // An entry with a null item is skipped.
    if (item && item->id == resId && (version == kAnyVersion || item->version == version)) {
      ids.push_back(entry.first);
    }
  }
  return ids;
}
