#include "corvax/core/load_manager/corvax_remote_res_manager.h"

#include <utility>
#include <vector>

#include "corvax/core/Util/corvax_host_call.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/config_fetch/corvax_config_fetch_manager.h"
#include "corvax/core/load_manager/corvax_batch_seat.h"
#include "corvax/core/load_manager/corvax_load_errors.h"
#include "corvax/core/local/corvax_local_res_manager.h"

CorvaxRemoteResManager::CorvaxRemoteResManager(
    std::shared_ptr<CorvaxParam> hubParam, std::shared_ptr<CorvaxAppInfo> appInfo,
    std::shared_ptr<CorvaxLocalResManager> localResManager,
    std::shared_ptr<CorvaxConfigFetchManager> fetchManager)
    : hubParam_(std::move(hubParam)),
      appInfo_(std::move(appInfo)),
      localResManager_(std::move(localResManager)),
      fetchManager_(std::move(fetchManager)) {}

std::shared_ptr<CorvaxResLoadTask> CorvaxRemoteResManager::startLoad(
    const std::string& resId, const std::string& taskId,
    const std::shared_ptr<CorvaxBatchSeat>& seat, CorvaxLoadMode mode,
    CorvaxResLoadTask::ProgressBlock progressBlock,
    const CorvaxResLoadTask::CompletedBlock& completion) {
  const std::string key = corvaxRequestKey(mode, resId, taskId);
  std::shared_ptr<CorvaxResLoadTask> task;
  bool joined = false;
  bool refused = false;
  {
    platform::MutexLock guard(&tasksMutex_);
    auto it = tasks_.find(key);
    if (shutDown_) {
      task = std::make_shared<CorvaxResLoadTask>(appInfo_, resId);
      task->addBlocks(nullptr, completion);
      refused = true;
    } else if (it != tasks_.end() && it->second->addBlocks(progressBlock, completion)) {
      // A task that already delivered its result refuses the blocks: such a
      // request starts over, or its caller would never be answered.
      task = it->second;
      joined = true;
    } else {
      task = std::make_shared<CorvaxResLoadTask>(appInfo_, resId);
      task->addBlocks(progressBlock, completion);
      tasks_[key] = task;
      if (localResManager_) localResManager_->loadStarted(resId);
    }
  }
  // A request that runs no chain of its own leaves its batch when the caller
  // lets go of the seat.
  if (refused) {
    task->callCompletedBlocksWithConfig(nullptr, corvaxHubUnavailableError());
    return task;
  }
  if (joined) {
    if (progressBlock) {
      const float last = task->lastProgress();
      if (hubParam_ && hubParam_->callbackOnMainThread) {
        CorvaxUtil::corvaxRunBlockOnMainThread([&] { progressBlock(last); });
      } else {
        corvaxCallHost("a progress block", [&] { progressBlock(last); });
      }
    }
    return task;
  }

  CorvaxProcessorChainPtr chain = mode == CorvaxLoadMode::FetchConfig
                                      ? CorvaxProcessorChain::fetchOnlyChain()
                                      : CorvaxProcessorChain::loadChain();
  {
    platform::MutexLock guard(&chainsMutex_);
    chains_[key] = chain;
  }
  auto record = std::make_shared<CorvaxProcessorParam>();
  record->hubParam = hubParam_;
  record->appInfo = appInfo_;
  record->localResManager = localResManager_;
  record->fetchManager = fetchManager_;
  record->mode = mode;
  record->resId = resId;
  record->taskId = taskId;
  record->loadTask = task;
  record->batchSeat = seat;

  std::weak_ptr<CorvaxRemoteResManager> weakSelf = shared_from_this();
  chain->startWithParam(
      record, 1, [task](float value) { task->progress(value); },
      [weakSelf, key, task, seat, chainId = chain.get()](
          bool /*success*/, const CorvaxErrorPtr& error, const CorvaxProcessorParamPtr& param) {
        // A request of a batch that ended before its download must not hold
        // the others back.
        if (seat) seat->leave();
        auto self = weakSelf.lock();
        if (!self) {
          // The callers are still owed their answer.
          task->callCompletedBlocksWithConfig(param ? param->configItem : nullptr, error);
          return;
        }
        self->chainCompleted(key, task, param, error, chainId);
      });
  return task;
}

void CorvaxRemoteResManager::chainCompleted(const std::string& key,
                                            const std::shared_ptr<CorvaxResLoadTask>& task,
                                            const CorvaxProcessorParamPtr& record,
                                            const CorvaxErrorPtr& error,
                                            const CorvaxProcessorChain* chain) {
  // Delivered without a manager lock: a completion may block on further
  // requests of this hub. Joiners cannot slip in after delivery, as the task
  // refuses new blocks once finished.
  task->callCompletedBlocksWithConfig(record ? record->configItem : nullptr, error);
  bool ended = false;
  {
    platform::MutexLock guard(&tasksMutex_);
    auto it = tasks_.find(key);
    if (it != tasks_.end() && it->second == task) {
      tasks_.erase(it);
      ended = true;
    }
  }
  if (ended && localResManager_) localResManager_->loadEnded(task->resId());
  CorvaxProcessorChainPtr finished;
  {
    platform::MutexLock guard(&chainsMutex_);
    auto it = chains_.find(key);
    // A newer request of the same key may already own the slot.
    if (it != chains_.end() && it->second.get() == chain) {
      finished = std::move(it->second);
      chains_.erase(it);
    }
  }
}

bool CorvaxRemoteResManager::cancelDownloadWithId(const std::string& resId) {
  std::vector<std::shared_ptr<CorvaxResLoadTask>> matching;
  {
    platform::MutexLock guard(&tasksMutex_);
    for (const auto& entry : tasks_) {
      if (entry.second->resId() == resId) matching.push_back(entry.second);
    }
  }
  // True only for a transfer actually stopped: a request still fetching or
  // checking, or one already over, has nothing to cancel.
  bool stopped = false;
  for (const auto& task : matching) {
    if (auto token = task->downloadToken()) stopped = token->cancel() || stopped;
  }
  return stopped;
}

void CorvaxRemoteResManager::shutdown() {
  std::map<std::string, std::shared_ptr<CorvaxResLoadTask>> running;
  {
    platform::MutexLock guard(&tasksMutex_);
    shutDown_ = true;
    running.swap(tasks_);
  }
  std::map<std::string, CorvaxProcessorChainPtr> chains;
  {
    platform::MutexLock guard(&chainsMutex_);
    chains.swap(chains_);
  }
  // Unlocked: the callers' blocks may call back into the hub. A chain that
  // still ends later finds its task answered and only logs.
  for (const auto& entry : running) {
    if (localResManager_) localResManager_->loadEnded(entry.second->resId());
    entry.second->callCompletedBlocksWithConfig(nullptr, corvaxHubUnavailableError());
    // After the answer: a cancelled transfer ends its chain at once, with
    // its own error, which must not be the one the callers hear.
    if (auto token = entry.second->downloadToken()) token->cancel();
  }
}

bool CorvaxRemoteResManager::isShutDown() const {
  platform::MutexLock guard(&tasksMutex_);
  return shutDown_;
}

CorvaxConfigItemPtr CorvaxRemoteResManager::fetchedResConfigWithId(const std::string& resId) const {
  return fetchManager_ ? fetchManager_->remoteConfigForId(resId) : nullptr;
}

size_t CorvaxRemoteResManager::runningCount() const {
  platform::MutexLock guard(&tasksMutex_);
  return tasks_.size();
}
