#include "corvax/core/processor/corvax_config_analyze_processor.h"

#include <utility>

#include "corvax/core/local/corvax_local_res_manager.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/processor/corvax_load_stage.h"

void CorvaxConfigAnalyzeProcessor::processWithParam(const CorvaxProcessorParamPtr& param,
                                                    int32_t runAsync,
                                                    CorvaxStepProgressBlock progressBlock,
                                                    CorvaxStepCompletionBlock completionBlock) {
  storeRun(param, runAsync, std::move(progressBlock));
  auto finish = [&](bool goOn, const CorvaxErrorPtr& error) {
    if (completionBlock) completionBlock(goOn, error, param);
  };
  const CorvaxConfigItemPtr item = param->configItem;
  if (!item) {
    auto error = CorvaxError::errorWithCode(1004, "接口返回数据为空");
    reportState(CorvaxLoadStageConfigDone, error);
    finish(false, error);
    CORVAX_LOG_WARN("CorvaxConfigAnalyzeProcessor:配置为空");
    return;
  }
  const auto& local = param->localResManager;
  if (!item->isVaild() || !local || !local->isResVersionValid(item)) {
    auto error = CorvaxError::errorWithCode(1005, "接口返回数据校验失败");
    reportState(CorvaxLoadStageConfigDone, error);
    finish(false, error);
    CORVAX_LOG_WARN("CorvaxConfigAnalyzeProcessor:接口返回数据校验失败");
    return;
  }

  const CorvaxLoadMode recordMode =
      param->mode == CorvaxLoadMode::Task ? CorvaxLoadMode::Task : CorvaxLoadMode::Update;
  if (CorvaxConfigItemPtr stored =
          local->validLocalConfig(param->resId, param->taskId, recordMode, true)) {
    if (stored->version == item->version) {
      // Records are never changed once handed out: store a changed copy.
      auto updated = std::make_shared<CorvaxConfigItem>(*stored);
      bool changed = false;
      if (updated->fileExtra != item->fileExtra) {
        updated->fileExtra = item->fileExtra;
        changed = true;
      }
      if (updated->app_min_ver != item->app_min_ver) {
        updated->app_min_ver = item->app_min_ver;
        changed = true;
      }
      if (updated->app_max_ver != item->app_max_ver) {
        updated->app_max_ver = item->app_max_ver;
        changed = true;
      }
      if (updated->close != item->close) {
        updated->close = item->close;
        changed = true;
      }
      if (changed) local->saveConfig(updated, param->taskId, recordMode);
    }
  }

  if (item->forceUpdate != 0) local->unLockWithId(param->resId);

  CorvaxConfigItemPtr stored =
      local->validLocalConfig(param->resId, param->taskId, recordMode, true);
  const bool needDownload = !stored || item->version > stored->version;
  reportState(CorvaxLoadStageConfigDone, nullptr);
  if (needDownload) {
    finish(true, nullptr);
  } else {
    finish(false, nullptr);
    CORVAX_LOG_WARN("CorvaxConfigAnalyzeProcessor:资源无更新");
  }
}
