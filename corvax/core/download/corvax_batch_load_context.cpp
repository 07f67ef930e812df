/*
 * Tracks registered resource IDs in a map until each one has either handed in its start function
 * through waitToDownload or left through removeId. The call that completes the set takes every
 * task out and runs the starts sorted by order.
 */
#include "corvax/core/download/corvax_batch_load_context.h"

#include <algorithm>
#include <utility>

void CorvaxBatchLoadContext::registerIds(const std::vector<std::string>& ids) {
  platform::MutexLock guard(&mutex_);
  for (const auto& id : ids) {
    // Empty and repeated IDs are skipped, so a repeated registration keeps the task already
    // stored.
    if (id.empty() || tasks_.count(id) != 0) continue;
    auto task = std::make_shared<CorvaxWaitDownloadTask>();
    task->resId = id;
    tasks_.emplace(id, std::move(task));
  }
}

void CorvaxBatchLoadContext::waitToDownload(const std::string& resId, int32_t order,
                                            std::function<void()> start) {
  {
    platform::MutexLock guard(&mutex_);
    auto it = tasks_.find(resId);
    if (it != tasks_.end()) {
      it->second->order = order;
      it->second->start = std::move(start);
      // Cleared so that only the start of an unregistered ID runs here.
      start = nullptr;
    }
  }
  if (start) {
    start();
    return;
  }
  releaseIfReady();
}

void CorvaxBatchLoadContext::removeId(const std::string& resId) {
  if (resId.empty()) return;
  {
    platform::MutexLock guard(&mutex_);
    if (tasks_.erase(resId) == 0) return;
  }
  releaseIfReady();
}

// The map is emptied in the same step that finds it ready, so two threads
// finishing together never start the batch twice; starts run unlocked.
void CorvaxBatchLoadContext::releaseIfReady() {
  std::vector<std::shared_ptr<CorvaxWaitDownloadTask>> ready;
  {
    platform::MutexLock guard(&mutex_);
    if (tasks_.empty()) return;
    for (const auto& entry : tasks_) {
      if (!entry.second->start) return;
    }
    for (const auto& entry : tasks_) ready.push_back(entry.second);
    tasks_.clear();
  }
  // Stable, so equal orders keep the map's ascending ID order; for example, a waiting with order
  // 2, c with order 1 and b removed start c, then a.
  std::stable_sort(ready.begin(), ready.end(),
                   [](const auto& a, const auto& b) { return a->order < b->order; });
  for (const auto& task : ready) task->start();
}
