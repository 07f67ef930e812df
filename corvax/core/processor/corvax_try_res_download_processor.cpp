#include "corvax/core/processor/corvax_try_res_download_processor.h"

#include <utility>

#include "corvax/core/processor/corvax_processor_chain.h"

void CorvaxTryResDownloadProcessor::processWithParam(const CorvaxProcessorParamPtr& param,
                                                     int32_t runAsync,
                                                     CorvaxStepProgressBlock progressBlock,
                                                     CorvaxStepCompletionBlock completionBlock) {
  storeRun(param, runAsync, std::move(progressBlock));
  subChain_ = CorvaxProcessorChain::downloadSubChain();
  std::weak_ptr<CorvaxTryResDownloadProcessor> weakSelf = shared_from_this();
  // Kept local: the completion may drop subChain_ before start returns.
  auto chain = subChain_;
  chain->startWithParam(
      param, runAsync,
      [weakSelf](float value) {
        auto self = weakSelf.lock();
        if (self && self->progressBlock_) self->progressBlock_(value);
      },
      [weakSelf, param, completionBlock](bool success, const CorvaxErrorPtr& error,
                                         const CorvaxProcessorParamPtr& /*subParam*/) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->subChain_.reset();
        if (completionBlock) completionBlock(success, error, param);
      });
}
