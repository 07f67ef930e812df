/*
 * Builds three fixed step lists and drives one request through a list. startWithParam stores the
 * callbacks and resets the cursor. nextWithParam takes the next step and runs it inline or on the
 * queue its threadType names. The step's completion then calls nextWithParam again or
 * endWithParam. endWithParam reports full progress and calls the completion with success meaning
 * no error. The cursor and callbacks are chain state, so one chain serves one request at a time.
 */
#include "corvax/core/processor/corvax_processor_chain.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "corvax/core/load_manager/corvax_load_errors.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_mediator_center.h"
#include "corvax/core/processor/corvax_config_analyze_processor.h"
#include "corvax/core/processor/corvax_config_fetch_processor.h"
#include "corvax/core/processor/corvax_file_check_processor.h"
#include "corvax/core/processor/corvax_inner_file_check_processor.h"
#include "corvax/core/processor/corvax_res_download_processor.h"
#include "corvax/core/processor/corvax_res_update_processor.h"
#include "corvax/core/processor/corvax_return_fetched_config_processor.h"
#include "corvax/core/processor/corvax_try_res_download_processor.h"
#include "corvax/core/processor/corvax_unzip_processor.h"

CorvaxProcessorChain::CorvaxProcessorChain(Steps processors) : processors_(std::move(processors)) {}

std::shared_ptr<CorvaxProcessorChain> CorvaxProcessorChain::fetchOnlyChain() {
  return std::make_shared<CorvaxProcessorChain>(
      Steps{CorvaxConfigFetchProcessor::create(),
            std::make_shared<CorvaxReturnFetchedConfigProcessor>()});
}

// Steps after the analyzer run only when it says goOn. An unchanged resource ends there as a
// success.
std::shared_ptr<CorvaxProcessorChain> CorvaxProcessorChain::loadChain() {
  return std::make_shared<CorvaxProcessorChain>(
      Steps{CorvaxConfigFetchProcessor::create(), std::make_shared<CorvaxConfigAnalyzeProcessor>(),
            CorvaxTryResDownloadProcessor::create(), std::make_shared<CorvaxResUpdateProcessor>()});
}

std::shared_ptr<CorvaxProcessorChain> CorvaxProcessorChain::downloadSubChain() {
  return std::make_shared<CorvaxProcessorChain>(Steps{
      CorvaxResDownloadProcessor::create(), std::make_shared<CorvaxFileCheckProcessor>(),
      std::make_shared<CorvaxUnzipProcessor>(), std::make_shared<CorvaxInnerFileCheckProcessor>()});
}

void CorvaxProcessorChain::startWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                                          ProgressBlock progressBlock,
                                          CompletionBlock completionBlock) {
  progressBlock_ = std::move(progressBlock);
  completionBlock_ = std::move(completionBlock);
  // Reset so a chain started again begins at its first step.
  current_ = 0;
  nextWithParam(param, runAsync);
}

void CorvaxProcessorChain::nextWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync) {
  // Running past the last step is the normal successful end. With four steps, the fourth step's
  // goOn true makes current_ 4, and the chain ends with no error.
  if (current_ >= processors_.size()) {
    endWithParam(param, nullptr);
    return;
  }
  std::shared_ptr<CorvaxProcessorProtocol> step = processors_[current_++];
  // A null entry ends the chain as a success and skips any later steps.
  if (!step) {
    endWithParam(param, nullptr);
    return;
  }
  const int32_t type = step->threadType();
  // The strong reference travels with the queued run, keeping the chain alive until the step
  // starts. The step's callbacks hold only weak ones.
  std::shared_ptr<CorvaxProcessorChain> self = shared_from_this();
  std::weak_ptr<CorvaxProcessorChain> weakSelf = self;

  auto run = [self, step, param, runAsync, weakSelf] {
    CorvaxStepProgressBlock stepProgress = [weakSelf](float value) {
      auto chain = weakSelf.lock();
      if (chain && chain->progressBlock_) chain->progressBlock_(value);
    };
    CorvaxStepCompletionBlock stepCompletion = [weakSelf, runAsync](
                                                   bool goOn, const CorvaxErrorPtr& error,
                                                   const CorvaxProcessorParamPtr& stepParam) {
      if (error && !error->localizedDescription().empty()) {
        CORVAX_LOG_ERROR("ProcessChain Error: " + error->localizedDescription());
      }
      auto chain = weakSelf.lock();
      // If the chain is already gone, a late completion is dropped.
      if (!chain) return;
      if (goOn) {
        chain->nextWithParam(stepParam, runAsync);
      } else {
        CORVAX_LOG_INFO("CorvaxProcessorChain endWithParam");
        chain->endWithParam(stepParam, error);
      }
    };
    // Only std::exception types are caught, and they end the chain with a step-failed error.
    try {
      step->processWithParam(param, runAsync, std::move(stepProgress), std::move(stepCompletion));
    } catch (const std::exception& e) {
      // A step that throws would leave its request unanswered.
      CORVAX_LOG_ERROR(std::string("CorvaxProcessorChain step failed: ") + e.what());
      self->endWithParam(param, corvaxStepFailedError(e.what()));
    }
  };

  // With runAsync 0 every step runs on the calling thread, nested inside the previous step's
  // completion.
  if (runAsync == 0) {
    run();
    return;
  }
  auto center = param && param->hubParam ? param->hubParam->mediatorCenter() : nullptr;
  auto mediator = center ? center->threadMediator() : nullptr;
  // Asynchronous runs need the hub's thread mediator. Without one, the request ends with the
  // hub-unavailable error instead of running inline.
  if (!mediator) {
    endWithParam(param, corvaxHubUnavailableError());
    return;
  }
  switch (type) {
    case CorvaxProcessorThreadUtility:
      mediator->runUtilityTask(std::move(run));
      break;
    case CorvaxProcessorThreadIO:
      mediator->runIOTask(std::move(run));
      break;
    // The simple type and any unknown thread type go to the simple queue.
    default:
      mediator->runSimpleTask(std::move(run));
      break;
  }
}

void CorvaxProcessorChain::endWithParam(const CorvaxProcessorParamPtr& param,
                                        const CorvaxErrorPtr& error) {
  if (progressBlock_) progressBlock_(1.0F);
  // A step's goOn false with no error arrives here as success.
  if (completionBlock_) completionBlock_(error == nullptr, error, param);
}
