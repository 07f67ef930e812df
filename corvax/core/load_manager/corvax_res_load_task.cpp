#include "corvax/core/load_manager/corvax_res_load_task.h"

#include <utility>

#include "corvax/core/Util/corvax_host_call.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/log/corvax_log_hold.h"

CorvaxResLoadTask::CorvaxResLoadTask(std::shared_ptr<CorvaxAppInfo> appInfo, std::string resId)
    : resId_(std::move(resId)), appInfo_(std::move(appInfo)) {}

bool CorvaxResLoadTask::addBlocks(ProgressBlock progress, CompletedBlock completion) {
  // Checked under the lock that delivery takes, so a block is either seen by
  // the delivery or refused here.
  {
    platform::MutexLock guard(&completionMutex_);
    if (isFinished_) return false;
    if (completion) completedBlocks_.push_back(std::move(completion));
  }
  if (progress) {
    platform::MutexLock guard(&progressMutex_);
    progressBlocks_.push_back(std::move(progress));
  }
  return true;
}

void CorvaxResLoadTask::progress(float value) {
  lastProgress_ = value;
  std::vector<ProgressBlock> blocks;
  {
    platform::MutexLock guard(&progressMutex_);
    blocks = progressBlocks_;
  }
  for (const auto& block : blocks) corvaxCallHost("a progress block", [&] { block(value); });
}

void CorvaxResLoadTask::callCompletedBlocksWithConfig(const CorvaxConfigItemPtr& item,
                                                      const CorvaxErrorPtr& error) {
  std::vector<CompletedBlock> blocks;
  {
    CorvaxLogHold hold;  // entries reach the logger once the lock is let go
    platform::MutexLock guard(&completionMutex_);
    if (isFinished_.exchange(true)) {
      CORVAX_LOG_INFO(resId_ + "callCompletedBlocksWithConfig finished!!!");
      return;
    }
    blocks.swap(completedBlocks_);
  }
  // One caller's completion that throws must not cost the others theirs.
  for (const auto& block : blocks) {
    corvaxCallHost("a completion block", [&] { block(item, error); });
  }
}

std::shared_ptr<ZOLTDownloadTaskProtocol> CorvaxResLoadTask::downloadToken() const {
  platform::MutexLock guard(&tokenMutex_);
  return downloadToken_;
}

void CorvaxResLoadTask::setDownloadToken(std::shared_ptr<ZOLTDownloadTaskProtocol> token) {
  platform::MutexLock guard(&tokenMutex_);
  downloadToken_ = std::move(token);
}
