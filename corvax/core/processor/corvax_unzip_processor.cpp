/*
 * Unpacks a downloaded archive into its version folder under a per-resource file lock, and skips
 * the work when a marker for the expected digest is already there. Otherwise a stale folder is
 * cleared, free space is checked, the file mediator unpacks and the marker is written last; any
 * failure deletes both the archive and the folder.
 */
#include "corvax/core/processor/corvax_unzip_processor.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_file_impl.h"
#include "corvax/core/Util/corvax_unpack_marker.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/Util/multi_process_file_operate_synchronizer.h"
#include "corvax/core/local/corvax_local_res_manager.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_mediator_center.h"
#include "corvax/core/model/corvax_error_code.h"
#include "corvax/core/processor/corvax_load_stage.h"
#include "corvax/core/processor/corvax_step_support.h"

namespace {

// Uses symlink_status so that a dangling link still counts as existing; a lookup error reads as
// absent.
bool pathExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(CorvaxUtil::toFsPath(path), ec));
}

// False on any filesystem error, so an unreadable folder is treated as non-empty and removed.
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
  // Without an auto-unzip mediator, or when it declines, the step succeeds with unzipPath left
  // unset.
  if (!autoUnzip || !autoUnzip->shouldAutoUnzip(param->appInfo, param->configItem)) {
    finish(true, nullptr);
    return;
  }
  // Keyed by resource ID and archive path; every path below unlocks before calling finish.
  MultiProcessFileOperateSynchronizer fileLock(param->resId, param->downloadFilePath,
                                               param->hubParam->multiProcess);
  fileLock.lockFileOperate();
  reportState(CorvaxLoadStageUnzipStart, nullptr);
  const std::string dir = param->localResManager->unzipDirectoryPath(param->configItem);
  const std::string digest = corvaxExpectedDigest(*param->configItem);
  // A marker for this digest means an earlier unpack of the same archive finished.
  if (CorvaxUnpackMarker::isFinished(dir, digest)) {
    param->unzipPath = dir;
    // Released first: the next step may run on this thread.
    fileLock.unlockFileOperate();
    finish(true, nullptr);
    return;
  }
  // Whatever lies there was not finished (a kill or a failure mid-unpack):
  // files kept from it could be truncated. A marker left by an unpack of the
  // folder that was removed since must not vouch for the next one.
  CorvaxUnpackMarker::remove(dir);
  if (pathExists(dir) && !isEmptyDirectory(dir)) {
    CORVAX_LOG_WARN("Unpack folder was never finished, unpacking again: " + dir);
    CorvaxFileHelper::removeFileAtPath(dir);
  }
  // The unpacked size comes from the archive's central directory; the unpack
  // never writes more than that.
  uint64_t unpacked = 0;
  // If the size cannot be read, the room check is skipped and the unpack still runs. Example: 800
  // bytes to unpack with 500 free ends here, deleting the archive and any folder.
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
  // A missing file mediator becomes a no-service unzip error and takes the failure path below.
  CorvaxErrorPtr unzipError =
      fileMediator
          ? fileMediator->unzipFileAtPath(param->downloadFilePath, dir)
          : CorvaxError::errorWithDomain(kCorvaxUnzipErrorDomain, kCorvaxUnzipNoService, {});
  // The marker is written only after a successful unpack; failing to write it counts as a failure
  // too, so the next run clears and redoes that folder.
  if (!unzipError && !CorvaxUnpackMarker::write(dir, digest)) {
    unzipError = CorvaxError::errorWithDomain(
        kCorvaxFileErrorDomain, kCorvaxFileWriteOutput,
        {{kCorvaxErrorDescriptionKey,
          "Failed to write output file：" + CorvaxUnpackMarker::pathFor(dir)}});
  }
  if (unzipError) {
    CorvaxFileHelper::removeFileAtPath(param->downloadFilePath);
    if (pathExists(dir)) CorvaxFileHelper::removeFileAtPath(dir);
    fileLock.unlockFileOperate();
    // The caller sees only the local-resource code; the underlying cause survives as text after
    // the fixed prefix.
    auto error = CorvaxError::errorWithDomain(
        kCorvaxLocalResErrorDomain, kCorvaxLocalResUnzipFailed,
        {{kCorvaxErrorDescriptionKey, "解压失败, " + corvaxCauseText(unzipError)}});
    reportState(CorvaxLoadStageUnzipDone, error);
    finish(false, error);
    return;
  }
  fileLock.unlockFileOperate();
  // unzipPath is set only once the marker exists.
  param->unzipPath = dir;
  finish(true, nullptr);
}
