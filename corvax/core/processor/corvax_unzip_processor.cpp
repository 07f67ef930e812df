#include "corvax/core/processor/corvax_unzip_processor.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/Util/multi_process_file_operate_synchronizer.h"
#include "corvax/core/local/corvax_local_res_manager.h"
#include "corvax/core/mediator/corvax_mediator_center.h"
#include "corvax/core/processor/corvax_load_stage.h"

namespace {

bool hasEntries(const std::string& dir) {
  std::error_code ec;
  const auto path = CorvaxUtil::toFsPath(dir);
  if (!std::filesystem::is_directory(path, ec)) return false;
  return std::filesystem::directory_iterator(path, ec) != std::filesystem::directory_iterator();
}

}  // namespace

void CorvaxUnzipProcessor::processWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                                            CorvaxStepProgressBlock progressBlock,
                                            CorvaxStepCompletionBlock completionBlock) {
  storeRun(param, runAsync, std::move(progressBlock));
  auto finish = [&](bool goOn, const CorvaxErrorPtr& error) {
    if (completionBlock) completionBlock(goOn, error, param);
  };
  auto center = param->hubParam ? param->hubParam->mediatorCenter() : nullptr;
  auto autoUnzip = center ? center->autoUnzipMediator() : nullptr;
  if (!autoUnzip || !autoUnzip->shouldAutoUnzip(param->appInfo, param->configItem)) {
    finish(true, nullptr);
    return;
  }
  MultiProcessFileOperateSynchronizer fileLock(param->resId, param->downloadFilePath,
                                               param->hubParam->multiProcess);
  fileLock.lockFileOperate();
  reportState(CorvaxLoadStageUnzipStart, nullptr);
  const std::string dir = param->localResManager->unzipDirectoryPath(param->configItem);
  if (hasEntries(dir)) {
    param->unzipPath = dir;
    // Released first: the next step may run on this thread.
    fileLock.unlockFileOperate();
    finish(true, nullptr);
    return;
  }
  auto fileMediator = center->fileMediator();
  CorvaxErrorPtr unzipError = fileMediator
                                  ? fileMediator->unzipFileAtPath(param->downloadFilePath, dir)
                                  : CorvaxError::errorWithDomain(kCorvaxUnzipErrorDomain, -1, {});
  if (unzipError) {
    CorvaxFileHelper::removeFileAtPath(param->downloadFilePath);
    CorvaxFileHelper::removeFileAtPath(dir);
    fileLock.unlockFileOperate();
    auto error = CorvaxError::errorWithDomain(
        kCorvaxLocalResErrorDomain, 3001,
        {{kCorvaxErrorDescriptionKey, "解压失败, " + unzipError->localizedDescription()}});
    reportState(CorvaxLoadStageUnzipDone, error);
    finish(false, error);
    return;
  }
  fileLock.unlockFileOperate();
  param->unzipPath = dir;
  finish(true, nullptr);
}
