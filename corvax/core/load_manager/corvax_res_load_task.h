#ifndef CORVAX_CORE_LOAD_MANAGER_CORVAX_RES_LOAD_TASK_H_
#define CORVAX_CORE_LOAD_MANAGER_CORVAX_RES_LOAD_TASK_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvax/core/mediator/zolt_download_protocol.h"
#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/model/corvax_error.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

// One running request, shared by every caller that asked for the same key:
// progress goes to all of them, and the result exactly once to each.
//
// Lock order: none to keep. The three locks are each taken alone, and no
// block runs with any of them held.
class CorvaxResLoadTask : public std::enable_shared_from_this<CorvaxResLoadTask> {
 public:
  using ProgressBlock = std::function<void(float)>;
  using CompletedBlock = std::function<void(CorvaxConfigItemPtr, CorvaxErrorPtr)>;

  CorvaxResLoadTask(std::shared_ptr<CorvaxAppInfo> appInfo, std::string resId);

  // False once the result went out: the caller must start a new task, or its
  // completion would never be called.
  bool addBlocks(ProgressBlock progress, CompletedBlock completion)
      EXCLUDES(completionMutex_, progressMutex_);
  void progress(float value) EXCLUDES(progressMutex_);
  void callCompletedBlocksWithConfig(const CorvaxConfigItemPtr& item, const CorvaxErrorPtr& error)
      EXCLUDES(completionMutex_);

  const std::string& resId() const { return resId_; }
  float lastProgress() const { return lastProgress_.load(); }
  bool isFinished() const { return isFinished_.load(); }

  std::shared_ptr<ZOLTDownloadTaskProtocol> downloadToken() const EXCLUDES(tokenMutex_);
  void setDownloadToken(std::shared_ptr<ZOLTDownloadTaskProtocol> token) EXCLUDES(tokenMutex_);

 private:
  mutable platform::Mutex tokenMutex_;
  std::shared_ptr<ZOLTDownloadTaskProtocol> downloadToken_ GUARDED_BY(tokenMutex_);
  std::string resId_;
  std::atomic<float> lastProgress_{0.0F};
  std::shared_ptr<CorvaxAppInfo> appInfo_;
  platform::Mutex progressMutex_;
  std::vector<ProgressBlock> progressBlocks_ GUARDED_BY(progressMutex_);
  platform::Mutex completionMutex_;
  std::vector<CompletedBlock> completedBlocks_ GUARDED_BY(completionMutex_);
  // Atomic for the lock-free isFinished(); set only under completionMutex_,
  // so a block is either seen by the delivery or refused.
  std::atomic<bool> isFinished_{false};
};

#endif  // CORVAX_CORE_LOAD_MANAGER_CORVAX_RES_LOAD_TASK_H_
