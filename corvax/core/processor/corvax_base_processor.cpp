/*
 * Turns step stages into progress fractions. storeRun saves the run's parameters and callback.
 * reportState and reportProgress map a stage through progressForStage and pass the value to that
 * callback. Until storeRun has given a callback, nothing is reported.
 */
#include "corvax/core/processor/corvax_base_processor.h"

#include <cmath>
#include <utility>

#include "corvax/core/processor/corvax_load_stage.h"

void CorvaxBaseProcessor::storeRun(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                                   CorvaxStepProgressBlock progressBlock) {
  param_ = param;
  runAsync_ = runAsync;
  progressBlock_ = std::move(progressBlock);
}

void CorvaxBaseProcessor::reportState(int32_t stage, const CorvaxErrorPtr& /*error*/) {
  reportProgress(stage, 0, 0);
}

void CorvaxBaseProcessor::reportProgress(int32_t stage, int64_t done, int64_t total) {
  // Without a callback, the report is dropped.
  if (!progressBlock_) return;
  progressBlock_(progressForStage(stage, done, total));
}

float CorvaxBaseProcessor::progressForStage(int32_t stage, int64_t done, int64_t total) {
  float value = 0.0F;
  switch (stage) {
    case CorvaxLoadStageConfigDone:
      value = 0.1F;
      break;
    case CorvaxLoadStageDownloadStart:
      value = 0.5F;
      break;
    case CorvaxLoadStageDownloading: {
      // A count below 1 gives a fraction of 0, which also avoids dividing by zero. For example, 50
      // of 100 gives 0.5 + 0.15 = 0.65.
      const float fraction =
          (done >= 1 && total >= 1) ? static_cast<float>(done) / static_cast<float>(total) : 0.0F;
      value = 0.5F + 0.3F * fraction;
      break;
    }
    case CorvaxLoadStageFileChecked:
      value = 0.8F;
      break;
    case CorvaxLoadStageUnzipStart:
      value = 0.9F;
      break;
    case CorvaxLoadStageUnzipDone:
      value = 0.95F;
      break;
    // Stages not listed report 0.
    default:
      break;
  }
  // A tiny nudge keeps values such as 0.65 from flooring to 0.64 through
  // binary rounding.
  return std::floor(value * 100.0F + 1e-4F) / 100.0F;
}
