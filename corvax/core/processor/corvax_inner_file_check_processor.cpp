#include "corvax/core/processor/corvax_inner_file_check_processor.h"

#include <string>
#include <utility>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/processor/corvax_load_stage.h"

void CorvaxInnerFileCheckProcessor::processWithParam(const CorvaxProcessorParamPtr& param,
                                                     int32_t runAsync,
                                                     CorvaxStepProgressBlock progressBlock,
                                                     CorvaxStepCompletionBlock completionBlock) {
  storeRun(param, runAsync, std::move(progressBlock));
  const std::string dir = param->unzipPath.empty() ? param->downloadFilePath : param->unzipPath;
  bool isDirectory = false;
  if (dir.empty() || !CorvaxUtil::fileExistsAtPath(dir, &isDirectory) || !isDirectory) {
    if (completionBlock) completionBlock(true, nullptr, param);
    return;
  }
  const bool ok = CorvaxUtil::checkInnerMD5ForFolder(dir, param->configItem->innerMd5);
  CorvaxErrorPtr error;
  if (!ok) {
    error = CorvaxError::errorWithDomain(kCorvaxLocalResErrorDomain, 3002,
                                         {{kCorvaxErrorDescriptionKey, "解压后文件校验失败"}});
  }
  reportState(CorvaxLoadStageUnzipDone, error);
  if (completionBlock) completionBlock(ok, error, param);
}
