/*
 * Declares the step that runs the download sub-chain and keeps that sub-chain alive while it runs.
 */
#ifndef CORVAX_CORE_PROCESSOR_CORVAX_TRY_RES_DOWNLOAD_PROCESSOR_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_TRY_RES_DOWNLOAD_PROCESSOR_H_

#include <cstdint>
#include <memory>

#include "corvax/core/processor/corvax_base_processor.h"

class CorvaxProcessorChain;
// Runs the download sub-chain; its result becomes this step's result.
class CorvaxTryResDownloadProcessor
    : public CorvaxBaseProcessor,
      public std::enable_shared_from_this<CorvaxTryResDownloadProcessor> {
 public:
  // Shared ownership is required: processWithParam calls shared_from_this, and its callbacks hold
  // only a weak pointer, so a step that is already gone drops late results and never calls its
  // completion.
  static std::shared_ptr<CorvaxTryResDownloadProcessor> create() {
    return std::make_shared<CorvaxTryResDownloadProcessor>();
  }

  void processWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                        CorvaxStepProgressBlock progressBlock,
                        CorvaxStepCompletionBlock completionBlock) override;
  int32_t threadType() const override { return CorvaxProcessorThreadSimple; }

 private:
  // Set on start and reset by the sub-chain's completion.
  std::shared_ptr<CorvaxProcessorChain> subChain_;
};

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_TRY_RES_DOWNLOAD_PROCESSOR_H_
