/*
 * Asks the request's fetch manager for its configuration item. In the asynchronous answer it
 * either stores the item on the request record and lets the chain go on, or ends the chain with an
 * error. An answer is refused when it has a nonzero error code, has no item, or names an id other
 * than resId. The handler holds the processor weakly, so an answer arriving after the processor is
 * gone is dropped.
 */
#include "corvax/core/processor/corvax_config_fetch_processor.h"

#include <utility>

#include "corvax/core/config_fetch/corvax_config_fetch_manager.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/model/corvax_error_code.h"
#include "corvax/core/processor/corvax_load_stage.h"

void CorvaxConfigFetchProcessor::processWithParam(const CorvaxProcessorParamPtr& param,
                                                  int32_t runAsync,
                                                  CorvaxStepProgressBlock progressBlock,
                                                  CorvaxStepCompletionBlock completionBlock) {
  storeRun(param, runAsync, std::move(progressBlock));
  reportState(CorvaxLoadStageFetchStart, nullptr);
  // shared_from_this requires the processor to be owned by a shared_ptr, which create() provides.
  std::weak_ptr<CorvaxConfigFetchProcessor> weakSelf = shared_from_this();
  auto done = [weakSelf, param, completionBlock](const CorvaxConfigItemPtr& item,
                                                 const CorvaxErrorPtr& error) {
    auto self = weakSelf.lock();
    if (!self) return;
    bool goOn = true;
    CorvaxErrorPtr result = error;
    // An error with code 0 next to an item counts as success, and that error object is passed on
    // unchanged.
    if ((error && error->code() != 0) || !item) {
      // Code 0 without an item would read as success to every caller.
      if (!result || result->code() == 0) {
        result = CorvaxError::errorWithCode(kCorvaxErrorEmptyAnswer, "接口返回数据为空");
      }
      self->reportState(CorvaxLoadStageConfigDone, result);
      goOn = false;
    } else if (item->id != param->resId) {
      // Records and files are kept under the item's id: an entry naming
      // another resource would replace that resource's files.
      CORVAX_LOG_WARN("CorvaxConfigFetchProcessor:item id " + item->id +
                      " differs from its entry key " + param->resId + ", refused");
      result = CorvaxError::errorWithCode(kCorvaxErrorInvalidConfig, "接口返回数据校验失败");
      self->reportState(CorvaxLoadStageConfigDone, result);
      goOn = false;
    } else {
      param->configItem = item;
    }
    if (completionBlock) completionBlock(goOn, result, param);
  };
  // Without a fetch manager the same empty-answer path runs synchronously, so completion is still
  // called.
  if (!param->fetchManager) {
    done(nullptr, CorvaxError::errorWithCode(kCorvaxErrorEmptyAnswer, "接口返回数据为空"));
    return;
  }
  param->fetchManager->fetchConfig(param->resId, param->taskId, param->mode, std::move(done));
}
