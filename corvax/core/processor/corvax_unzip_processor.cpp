#include "corvax/core/processor/corvax_unzip_processor.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_file_impl.h"
#include "corvax/core/Util/corvax_path_separator.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/Util/multi_process_file_operate_synchronizer.h"
#include "corvax/core/local/corvax_local_res_manager.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_mediator_center.h"
#include "corvax/core/model/corvax_error_code.h"
#include "corvax/core/processor/corvax_load_stage.h"
#include "corvax/core/processor/corvax_step_support.h"

namespace {

std::string markerPath(const std::string& dir) {
  std::string path = dir;
  path.append(1, kCorvaxPathSeparator).append(CorvaxUnzipProcessor::kFinishedMarker);
  return path;
}

// The marker holds the digest of the archive it was unpacked from, so that
// neither an archive entry of the same name nor an unpack of another
// archive passes for this one.
bool isFinished(const std::string& dir, const std::string& digest) {
  std::ifstream in(CorvaxUtil::toFsPath(markerPath(dir)), std::ios::binary);
  if (!in.is_open()) return false;
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !digest.empty() && content == digest;
}

bool writeMarker(const std::string& dir, const std::string& digest) {
  // An archive without entries leaves no folder behind.
  if (!CorvaxFileHelper::ensureDirectoryExists(dir, true)) return false;
  std::ofstream out(CorvaxUtil::toFsPath(markerPath(dir)), std::ios::binary | std::ios::trunc);
  out << digest;
  out.close();
  return static_cast<bool>(out);
}

bool pathExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(CorvaxUtil::toFsPath(path), ec));
}

bool isEmptyDirectory(const std::string& path) {
  std::error_code ec;
  const auto fsPath = CorvaxUtil::toFsPath(path);
  return std::filesystem::is_directory(std::filesystem::symlink_status(fsPath, ec)) &&
         std::filesystem::is_empty(fsPath, ec) && !ec;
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
  const std::string digest = corvaxExpectedDigest(*param->configItem);
  if (isFinished(dir, digest)) {
    param->unzipPath = dir;
    // Released first: the next step may run on this thread.
    fileLock.unlockFileOperate();
    finish(true, nullptr);
    return;
  }
  // Whatever lies there was not finished (a kill or a failure mid-unpack):
  // files kept from it could be truncated.
  if (pathExists(dir) && !isEmptyDirectory(dir)) {
    CORVAX_LOG_WARN("Unpack folder was never finished, unpacking again: " + dir);
    CorvaxFileHelper::removeFileAtPath(dir);
  }
  // The unpacked size comes from the archive's central directory; the unpack
  // never writes more than that.
  uint64_t unpacked = 0;
  if (CorvaxFileImpl::unpackedSize(param->downloadFilePath, &unpacked)) {
    if (auto error = corvaxRoomError(dir, unpacked, "to unpack the archive")) {
      CorvaxFileHelper::removeFileAtPath(param->downloadFilePath);
      if (pathExists(dir)) CorvaxFileHelper::removeFileAtPath(dir);
      fileLock.unlockFileOperate();
      reportState(CorvaxLoadStageUnzipDone, error);
      finish(false, error);
      return;
    }
  }
  auto fileMediator = center->fileMediator();
  CorvaxErrorPtr unzipError =
      fileMediator
          ? fileMediator->unzipFileAtPath(param->downloadFilePath, dir)
          : CorvaxError::errorWithDomain(kCorvaxUnzipErrorDomain, kCorvaxUnzipNoService, {});
  if (!unzipError && !writeMarker(dir, digest)) {
    unzipError = CorvaxError::errorWithDomain(
        kCorvaxFileErrorDomain, kCorvaxFileWriteOutput,
        {{kCorvaxErrorDescriptionKey, "Failed to write output file：" + markerPath(dir)}});
  }
  if (unzipError) {
    CorvaxFileHelper::removeFileAtPath(param->downloadFilePath);
    if (pathExists(dir)) CorvaxFileHelper::removeFileAtPath(dir);
    fileLock.unlockFileOperate();
    auto error = CorvaxError::errorWithDomain(
        kCorvaxLocalResErrorDomain, kCorvaxLocalResUnzipFailed,
        {{kCorvaxErrorDescriptionKey, "解压失败, " + corvaxCauseText(unzipError)}});
    reportState(CorvaxLoadStageUnzipDone, error);
    finish(false, error);
    return;
  }
  fileLock.unlockFileOperate();
  param->unzipPath = dir;
  finish(true, nullptr);
}
