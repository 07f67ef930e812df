/*
 * Turns single-resource requests into work for the remote manager. load checks the ID and moves
 * the work onto the thread mediator's queue, where loadOnQueue first tries the local copy for Lock
 * and Task modes before starting or joining a remote request; fetch goes straight to the remote
 * manager from the calling thread. Callers' blocks are wrapped so that completions reach the main
 * thread, progress follows callbackOnMainThread, and a load's completion fires at most once.
 * Queued work holds the loader weakly, so work that outlives it answers with the hub-unavailable
 * error.
 */
#include "corvax/core/load_manager/corvax_res_loader.h"

#include <atomic>
#include <exception>
#include <string>
#include <utility>

#include "corvax/core/Util/corvax_host_call.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/load_manager/corvax_load_errors.h"
#include "corvax/core/local/corvax_local_res_manager.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_mediator_center.h"

namespace {

CorvaxErrorPtr invalidResIdError() {
  return CorvaxError::errorWithCode(kCorvaxErrorInvalidId, "Invalid res id");
}

// A null completion is dropped; otherwise it runs through the main-thread helper.
void completeOnMain(const CorvaxCompletionBlock& completion, bool success,
                    const CorvaxErrorPtr& error, const CorvaxModelPtr& model) {
  if (!completion) return;
  CorvaxUtil::corvaxRunBlockOnMainThread([&] { completion(success, error, model); });
}

}  // namespace

CorvaxResLoader::CorvaxResLoader(std::shared_ptr<CorvaxParam> hubParam,
                                 std::shared_ptr<CorvaxAppInfo> appInfo,
                                 std::shared_ptr<CorvaxLocalResManager> localResManager,
                                 std::shared_ptr<CorvaxConfigFetchManager> fetchManager)
    : hubParam_(std::move(hubParam)),
      appInfo_(std::move(appInfo)),
      localResManager_(std::move(localResManager)),
      fetchManager_(std::move(fetchManager)),
      remote_(std::make_shared<CorvaxRemoteResManager>(hubParam_, appInfo_, localResManager_,
                                                       fetchManager_)) {}

// Progress follows callbackOnMainThread; when it is off, the block runs on the reporting thread
// through corvaxCallHost.
void CorvaxResLoader::report(const CorvaxProgressBlock& progressBlock, float value) const {
  if (!progressBlock) return;
  if (hubParam_->callbackOnMainThread) {
    CorvaxUtil::corvaxRunBlockOnMainThread([&] { progressBlock(value); });
  } else {
    corvaxCallHost("a progress block", [&] { progressBlock(value); });
  }
}

void CorvaxResLoader::load(const std::string& resId, const std::string& taskId,
                           std::shared_ptr<CorvaxBatchSeat> seat, CorvaxLoadMode mode,
                           CorvaxProgressBlock progressBlock, CorvaxCompletionBlock completion) {
  // An ID that cannot name a file would only fail later, in the download
  // step, with an error that reads like a network failure.
  if (!CorvaxUtil::isValidResId(resId)) {
    completeOnMain(completion, false, invalidResIdError(), nullptr);
    return;
  }
  // Without a mediator center or a thread mediator there is no queue to run on, so the request
  // ends at once.
  auto center = hubParam_->mediatorCenter();
  auto threads = center ? center->threadMediator() : nullptr;
  if (!threads) {
    completeOnMain(completion, false, corvaxHubUnavailableError(), nullptr);
    return;
  }
  // Weak, so a task waiting in the queue does not keep the loader alive.
  std::weak_ptr<CorvaxResLoader> weakSelf = shared_from_this();
  threads->runSimpleTask([weakSelf, resId, taskId, seat = std::move(seat), mode,
                          progressBlock = std::move(progressBlock),
                          completion = std::move(completion)]() mutable {
    // Let go when this work is done, however long the queue keeps the task:
    // a load that ends here, or joins a running request, leaves its batch
    // then, while a request of its own keeps the seat until it ends.
    const std::shared_ptr<CorvaxBatchSeat> mine = std::move(seat);
    auto self = weakSelf.lock();
    if (!self) {
      completeOnMain(completion, false, corvaxHubUnavailableError(), nullptr);
      return;
    }
    // A Lock load answered from the local copy goes on to refresh it: a
    // failure after the answer must not answer it a second time.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // Stays null when the caller passed none, so later code can still tell there is no completion.
    CorvaxCompletionBlock once;
    if (completion) {
      once = [answered, completion](bool success, const CorvaxErrorPtr& error,
                                    const CorvaxModelPtr& model) {
        if (!answered->exchange(true)) completion(success, error, model);
      };
    }
    try {
      self->loadOnQueue(resId, taskId, mine, mode, progressBlock, once);
    } catch (const std::exception& e) {
      // Otherwise the caller would wait for ever.
      CORVAX_LOG_ERROR(std::string("CorvaxResLoader load failed: ") + e.what());
      completeOnMain(once, false, corvaxStepFailedError(e.what()), nullptr);
    }
  });
}

void CorvaxResLoader::loadOnQueue(const std::string& resId, const std::string& taskId,
                                  const std::shared_ptr<CorvaxBatchSeat>& seat, CorvaxLoadMode mode,
                                  const CorvaxProgressBlock& progressBlock,
                                  const CorvaxCompletionBlock& completion) {
  // After shutdown each new request ends here, before the local store is consulted.
  if (remote_->isShutDown()) {
    completeOnMain(completion, false, corvaxHubUnavailableError(), nullptr);
    return;
  }
  // Only Lock and Task may answer from a local copy; every other mode goes remote.
  if (mode == CorvaxLoadMode::Lock || mode == CorvaxLoadMode::Task) {
    if (auto local = localResManager_->localResWithId(resId, taskId, mode, true)) {
      report(progressBlock, 1.0F);
      completeOnMain(completion, true, nullptr, local);
      // A Task answer is final; no background refresh is started.
      if (mode == CorvaxLoadMode::Task) {
        return;
      }
      // Refresh the remote state in the background; nobody is called back.
      remote_->startLoad(resId, taskId, seat, mode, nullptr, nullptr);
      return;
    }
  }
  std::weak_ptr<CorvaxResLoader> weakSelf = shared_from_this();
  CorvaxResLoadTask::ProgressBlock progressWrapper;
  if (progressBlock) {
    // If the loader is gone, progress still reaches the caller, on the reporting thread.
    progressWrapper = [weakSelf, progressBlock](float value) {
      if (auto self = weakSelf.lock()) {
        self->report(progressBlock, value);
      } else {
        corvaxCallHost("a progress block", [&] { progressBlock(value); });
      }
    };
  }
  CorvaxResLoadTask::CompletedBlock completionWrapper;
  if (completion) {
    // The item from the remote request is ignored: the answer is looked up again in the local
    // store, validated like any local hit, and success follows the error alone.
    completionWrapper = [weakSelf, resId, taskId, mode, completion](
                            const CorvaxConfigItemPtr& /*item*/, const CorvaxErrorPtr& error) {
      auto self = weakSelf.lock();
      if (!self) {
        // No hub to look the local copy up in any more.
        completeOnMain(completion, false, error ? error : corvaxHubUnavailableError(), nullptr);
        return;
      }
      CorvaxConfigItemPtr local = self->localResManager_->localResWithId(resId, taskId, mode, true);
      completeOnMain(completion, error == nullptr, error, local);
    };
  }
  // Starts a remote request, or joins the one already running for the same key.
  remote_->startLoad(resId, taskId, seat, mode, std::move(progressWrapper), completionWrapper);
}

// Unlike load, runs startLoad on the calling thread, does no local lookup, and hands the fetched
// config item itself to the completion as the model.
void CorvaxResLoader::fetch(const std::string& resId, const CorvaxCompletionBlock& completion) {
  if (!CorvaxUtil::isValidResId(resId)) {
    completeOnMain(completion, false, invalidResIdError(), nullptr);
    return;
  }
  CorvaxResLoadTask::CompletedBlock wrapper;
  if (completion) {
    wrapper = [completion](const CorvaxConfigItemPtr& item, const CorvaxErrorPtr& error) {
      completeOnMain(completion, error == nullptr, error, item);
    };
  }
  // No task ID, no seat and no progress for a fetch.
  remote_->startLoad(resId, std::string(), nullptr, CorvaxLoadMode::FetchConfig, nullptr, wrapper);
}

CorvaxModelPtr CorvaxResLoader::fetchedResConfigWithId(const std::string& resId) const {
  return remote_->fetchedResConfigWithId(resId);
}

bool CorvaxResLoader::cancelDownloadWithId(const std::string& resId) {
  return remote_->cancelDownloadWithId(resId);
}

void CorvaxResLoader::shutdown() {
  remote_->shutdown();
}
