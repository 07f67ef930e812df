/*
 * Closes a fetch-only load: it records the run, reports the config-done stage, then passes the
 * same parameter object on.
 */
#include "corvax/core/processor/corvax_return_fetched_config_processor.h"

#include <utility>

#include "corvax/core/model/corvax_error_code.h"
#include "corvax/core/processor/corvax_load_stage.h"

void CorvaxReturnFetchedConfigProcessor::processWithParam(
    const CorvaxProcessorParamPtr& param, int32_t runAsync, CorvaxStepProgressBlock progressBlock,
    CorvaxStepCompletionBlock completionBlock) {
  storeRun(param, runAsync, std::move(progressBlock));
  CorvaxErrorPtr error;
  // A missing config item is the only failure, and it is reported to both the stage and the
  // completion.
  if (!param->configItem)
    error = CorvaxError::errorWithCode(kCorvaxErrorEmptyAnswer, "接口返回数据为空");
  reportState(CorvaxLoadStageConfigDone, error);
  if (completionBlock) completionBlock(error == nullptr, error, param);
}
