#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_BATCH_LOAD_CONTEXT_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_BATCH_LOAD_CONTEXT_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvax/core/download/corvax_wait_download_task.h"

// Holds the downloads of one batch back until every resource of the batch
// has reached its download or left, then starts them by ascending order.
class CorvaxBatchLoadContext {
 public:
  void registerIds(const std::vector<std::string>& ids);
  // Unknown IDs, and every call after the release, start at once.
  void waitToDownload(const std::string& resId, int32_t order, std::function<void()> start);
  // A request of the batch that ends without a download must leave.
  void removeId(const std::string& resId);

 private:
  void releaseIfReady();

  std::recursive_mutex mutex_;
  std::map<std::string, std::shared_ptr<CorvaxWaitDownloadTask>> tasks_;
};

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_BATCH_LOAD_CONTEXT_H_
