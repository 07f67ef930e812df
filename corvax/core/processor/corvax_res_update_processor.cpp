/*
 * Records the finished resource on a copy of the item. It points the copy's paths at the
 * downloaded file and the unpacked folder, or at the file when nothing was unpacked. It stamps the
 * copy with the local copy's modification time, puts it on the request, and saves it under the
 * request's task and mode.
 */
#include "corvax/core/processor/corvax_res_update_processor.h"

#include <string>
#include <utility>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/local/corvax_local_res_manager.h"
#include "corvax/core/log/corvax_log.h"

void CorvaxResUpdateProcessor::processWithParam(const CorvaxProcessorParamPtr& param,
                                                int32_t runAsync,
                                                CorvaxStepProgressBlock progressBlock,
                                                CorvaxStepCompletionBlock completionBlock) {
  storeRun(param, runAsync, std::move(progressBlock));
  // The fetched item may be shared with the fetch manager's answers.
  auto item = std::make_shared<CorvaxConfigItem>(*param->configItem);
  item->sourceRelativeLocalPath = param->downloadFilePath;
  item->relativeLocalPath = param->unzipPath.empty() ? param->downloadFilePath : param->unzipPath;
  const int64_t modified = CorvaxUtil::fileModifiyDateAtPath(item->getLocalPath());
  // A negative modification time is stored as "0".
  item->timestamp = std::to_string(modified < 0 ? 0 : modified);
  param->configItem = item;
  if (param->localResManager) param->localResManager->saveConfig(item, param->taskId, param->mode);
  std::string line = "res update success : ";
  if (param->appInfo) line += param->appInfo->appDescription();
  line += ", configItem:" + item->description();
  CORVAX_LOG_INFO(line);
  // Always goes on; a missing local manager skips the save but not the success.
  if (completionBlock) completionBlock(true, nullptr, param);
}
