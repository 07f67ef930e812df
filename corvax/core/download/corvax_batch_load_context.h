#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_BATCH_LOAD_CONTEXT_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_BATCH_LOAD_CONTEXT_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvax/core/download/corvax_wait_download_task.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

// Holds the downloads of one batch back until every resource of the batch
// has reached its download or left, then starts them by ascending order.
//
// Lock order: mutex_ is a leaf; the starts run without it.
class CorvaxBatchLoadContext {
 public:
  void registerIds(const std::vector<std::string>& ids) EXCLUDES(mutex_);
  // Unknown IDs, and every call after the release, start at once.
  void waitToDownload(const std::string& resId, int32_t order, std::function<void()> start)
      EXCLUDES(mutex_);
  // A request of the batch that ends without a download must leave.
  void removeId(const std::string& resId) EXCLUDES(mutex_);

 private:
  void releaseIfReady() EXCLUDES(mutex_);

  platform::RecursiveMutex mutex_;
  std::map<std::string, std::shared_ptr<CorvaxWaitDownloadTask>> tasks_ GUARDED_BY(mutex_);
};

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_BATCH_LOAD_CONTEXT_H_
