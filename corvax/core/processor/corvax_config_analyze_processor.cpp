/*
 * Judges a fetched configuration item against the stored record. It rejects a missing or invalid
 * item. When the versions match, it copies the fetched limits and switch onto the stored record. A
 * switched-off resource stops the request. Otherwise the chain goes on only when there is no
 * usable local record or the fetched version is higher. Every exit reports the config-done stage
 * before calling completion.
 */
#include "corvax/core/processor/corvax_config_analyze_processor.h"

#include <utility>

#include "corvax/core/local/corvax_local_res_manager.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/model/corvax_error_code.h"
#include "corvax/core/processor/corvax_load_stage.h"

void CorvaxConfigAnalyzeProcessor::processWithParam(const CorvaxProcessorParamPtr& param,
                                                    int32_t runAsync,
                                                    CorvaxStepProgressBlock progressBlock,
                                                    CorvaxStepCompletionBlock completionBlock) {
  storeRun(param, runAsync, std::move(progressBlock));
  // Capturing by reference is sound because finish is only called synchronously inside this
  // method, while completionBlock and param are alive.
  auto finish = [&](bool goOn, const CorvaxErrorPtr& error) {
    if (completionBlock) completionBlock(goOn, error, param);
  };
  const CorvaxConfigItemPtr item = param->configItem;
  if (!item) {
    auto error = CorvaxError::errorWithCode(kCorvaxErrorEmptyAnswer, "接口返回数据为空");
    reportState(CorvaxLoadStageConfigDone, error);
    finish(false, error);
    CORVAX_LOG_WARN("CorvaxConfigAnalyzeProcessor:配置为空");
    return;
  }
  const auto& local = param->localResManager;
  // A missing local manager is treated like a failed check, because the rest of this method calls
  // into it.
  if (!item->isVaild() || !local || !local->isResVersionValid(item)) {
    auto error = CorvaxError::errorWithCode(kCorvaxErrorInvalidConfig, "接口返回数据校验失败");
    reportState(CorvaxLoadStageConfigDone, error);
    finish(false, error);
    CORVAX_LOG_WARN("CorvaxConfigAnalyzeProcessor:接口返回数据校验失败");
    return;
  }

  const CorvaxLoadMode recordMode =
      param->mode == CorvaxLoadMode::Task ? CorvaxLoadMode::Task : CorvaxLoadMode::Update;
  // The check drops a record whose files are gone; one it refuses for its
  // configuration (switched off, limits) stays and is refreshed all the same,
  // or a server could never switch it back on.
  local->validLocalConfig(param->resId, param->taskId, recordMode, true);
  // Only a record of the same version takes the fetched limits and switch. A different version is
  // settled by the download decision below.
  if (CorvaxConfigItemPtr stored = local->storedConfig(param->resId, param->taskId, recordMode)) {
    if (stored->version == item->version) {
      // Records are never changed once handed out: store a changed copy.
      auto updated = std::make_shared<CorvaxConfigItem>(*stored);
      updated->fileExtra = item->fileExtra;
      updated->app_min_ver = item->app_min_ver;
      updated->app_max_ver = item->app_max_ver;
      updated->close = item->close;
      // Saves only when a field actually differs, so an unchanged fetch costs no write.
      if (CorvaxResRefreshManager::hasChanged(*stored, *updated)) {
        local->saveConfig(updated, param->taskId, recordMode);
      }
    }
  }
  // A switched-off resource is neither downloaded nor handed out.
  if (CorvaxErrorPtr off = local->switchedOffError(item)) {
    reportState(CorvaxLoadStageConfigDone, off);
    finish(false, off);
    CORVAX_LOG_WARN("CorvaxConfigAnalyzeProcessor:" + off->userInfo()[kCorvaxErrorMessageKey]);
    return;
  }

  // A nonzero forceUpdate releases the lock held under this resId before the decision is made.
  if (item->forceUpdate != 0) local->unLockWithId(param->resId);

  // Asked again after the refresh above, so the decision sees the record as it is stored now.
  CorvaxConfigItemPtr stored =
      local->validLocalConfig(param->resId, param->taskId, recordMode, true);
  // With stored version 3, fetched 4 downloads. Fetched 3 ends with goOn false and no error, which
  // the chain reports as success without downloading.
  const bool needDownload = !stored || item->version > stored->version;
  reportState(CorvaxLoadStageConfigDone, nullptr);
  if (needDownload) {
    finish(true, nullptr);
  } else {
    finish(false, nullptr);
    CORVAX_LOG_WARN("CorvaxConfigAnalyzeProcessor:资源无更新");
  }
}
