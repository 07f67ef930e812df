/*
 * Holds a queued request's parameters and, once it runs, the service's own handle, so a cancel can
 * reach the running download. One mutex guards the handle and the finished flag; setInnerTask
 * checks the flag so that a handle arriving after completion is dropped.
 */
#include "corvax/core/download/corvax_file_download_token.h"

#include <utility>

CorvaxFileDownloadToken::CorvaxFileDownloadToken(std::string urlText, std::string pathText,
                                                 int32_t priorityValue, uint64_t maxByteCount,
                                                 ZOLTDownloadProgress progressCallback,
                                                 ZOLTDownloadCompletion completionCallback)
    : url(std::move(urlText)),
      path(std::move(pathText)),
      priority(priorityValue),
      maxBytes(maxByteCount),
      progress(std::move(progressCallback)),
      completion(std::move(completionCallback)) {}

void CorvaxFileDownloadToken::setInnerTask(std::shared_ptr<ZOLTDownloadTaskProtocol> task) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!finished_) innerTask_ = std::move(task);
}

void CorvaxFileDownloadToken::markFinished() {
  std::shared_ptr<ZOLTDownloadTaskProtocol> task;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    finished_ = true;
    // Swapped out under the lock, so the handle is released only after the lock is gone.
    task.swap(innerTask_);
  }
}

bool CorvaxFileDownloadToken::cancel() {
  std::shared_ptr<ZOLTDownloadTaskProtocol> task;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    task = innerTask_;
  }
  return task ? task->cancel() : false;
}
