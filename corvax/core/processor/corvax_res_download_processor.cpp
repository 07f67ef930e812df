#include "corvax/core/processor/corvax_res_download_processor.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/Util/corvax_validated_file.h"
#include "corvax/core/Util/multi_process_file_operate_synchronizer.h"
#include "corvax/core/download/corvax_download_errors.h"
#include "corvax/core/download/corvax_file_downloader.h"
#include "corvax/core/load_manager/corvax_batch_seat.h"
#include "corvax/core/load_manager/corvax_res_load_task.h"
#include "corvax/core/local/corvax_local_res_manager.h"
#include "corvax/core/model/corvax_error_code.h"
#include "corvax/core/processor/corvax_load_stage.h"
#include "corvax/core/processor/corvax_step_support.h"

namespace {

std::string downloadPath(const CorvaxProcessorParam& param) {
  const auto& item = param.configItem;
  const auto& local = param.localResManager;
  if (!item || !local) return std::string();
  if (!item->compOrigFileDownUrl.empty()) return local->uncompressedFilePath(item);
  if (item->isEncrypted != 0) return local->encryptedFilePath(item);
  return local->sourceFilePath(item);
}

uint64_t regularFileSize(const std::string& path) {
  std::error_code ec;
  const auto fsPath = CorvaxUtil::toFsPath(path);
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(fsPath, ec))) return 0;
  const auto size = std::filesystem::file_size(fsPath, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

// A file shorter or longer than the item says cannot be it: no need to read
// it (a cut transfer waiting to be continued is the usual case).
// The size of an uncompressed source file is not the item's.
bool isPartial(const std::string& path, const CorvaxConfigItem& item) {
  return item.size > 0 && item.compOrigFileDownUrl.empty() &&
         regularFileSize(path) != static_cast<uint64_t>(item.size);
}

int32_t downloadOrder(const CorvaxProcessorParam& param) {
  return param.mode == CorvaxLoadMode::Preload ? -1 : param.configItem->downloadOrder;
}

}  // namespace

void CorvaxResDownloadProcessor::processWithParam(const CorvaxProcessorParamPtr& param,
                                                  int32_t runAsync,
                                                  CorvaxStepProgressBlock progressBlock,
                                                  CorvaxStepCompletionBlock completionBlock) {
  storeRun(param, runAsync, std::move(progressBlock));
  const std::string path =
      param->downloadFilePath.empty() ? downloadPath(*param) : param->downloadFilePath;
  {
    MultiProcessFileOperateSynchronizer fileLock(param->resId, path, corvaxMultiProcess(*param));
    fileLock.lockFileOperate();
    bool isDirectory = false;
    std::string record;
    if (!path.empty() && CorvaxUtil::fileExistsAtPath(path, &isDirectory) &&
        !isPartial(path, *param->configItem) &&
        CorvaxValidatedFile::verify(path, corvaxExpectedDigest(*param->configItem), &record)) {
      param->downloadFilePath = path;
      // Released first: the next step takes the same lock, maybe on this thread.
      fileLock.unlockFileOperate();
      if (completionBlock) completionBlock(true, nullptr, param);
      return;
    }
    fileLock.unlockFileOperate();
  }
  reportState(CorvaxLoadStageDownloadStart, nullptr);
  if (param->batchSeat) {
    std::weak_ptr<CorvaxResDownloadProcessor> weakSelf = shared_from_this();
    param->batchSeat->waitToDownload(downloadOrder(*param), [weakSelf, completionBlock] {
      if (auto self = weakSelf.lock()) {
        self->startDownload(completionBlock);
      }
    });
    return;
  }
  startDownload(completionBlock);
}

void CorvaxResDownloadProcessor::startDownload(const CorvaxStepCompletionBlock& completionBlock) {
  CorvaxProcessorParamPtr param = param_;
  const std::string path = downloadPath(*param);
  std::weak_ptr<CorvaxResDownloadProcessor> weakSelf = shared_from_this();
  auto fileLock = std::make_shared<MultiProcessFileOperateSynchronizer>(param->resId, path,
                                                                        corvaxMultiProcess(*param));
  fileLock->lockFileOperate();
  // What is already there (a cut transfer to be continued) needs no room.
  const uint64_t expected =
      param->configItem->size > 0 ? static_cast<uint64_t>(param->configItem->size) : 0;
  const uint64_t present = regularFileSize(path);
  if (auto error =
          corvaxRoomError(path, expected > present ? expected - present : 0, "for the download")) {
    // Nothing stays behind: not even a partial file that could never be completed.
    if (present > 0) CorvaxFileHelper::removeFileAtPath(path);
    fileLock->unlockFileOperate();
    reportState(CorvaxLoadStageFileChecked, error);
    if (completionBlock) completionBlock(false, error, param);
    return;
  }
  auto progress = [weakSelf](int32_t done, int32_t total) {
    if (auto self = weakSelf.lock()) self->reportProgress(CorvaxLoadStageDownloading, done, total);
  };
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto completion = [weakSelf, param, fileLock, path, completionBlock, finished](
                        int32_t status, const CorvaxErrorPtr& incoming) {
    *finished = true;
    if (param->loadTask) param->loadTask->setDownloadToken(nullptr);
    fileLock->unlockFileOperate();
    auto self = weakSelf.lock();
    if (!self) return;
    if (incoming || status != 200) {
      const std::string description = corvaxCauseText(incoming);
      CorvaxErrorPtr error;
      const bool ownError = incoming && incoming->domain() == kCorvaxDownloaderErrorDomain;
      if (ownError && incoming->code() == kCorvaxDownloadNoRoom) {
        error = CorvaxError::errorWithDomain(kCorvaxLocalResErrorDomain, kCorvaxLocalResNoRoom,
                                             {{kCorvaxErrorDescriptionKey, description}});
      } else if (incoming &&
                 (status == 200 || (ownError && incoming->code() == kCorvaxDownloadTargetFile))) {
        // A target file that cannot be written is no fault of the server's,
        // whatever status the answer had.
        error = CorvaxError::errorWithDomain(
            kCorvaxLocalResErrorDomain, kCorvaxLocalResDownloadFailed,
            {{kCorvaxErrorDescriptionKey, "全量文件下载其他传输错误, " + description}});
      } else {
        // Also without an error object: a non-200 answer stored no file.
        error = CorvaxError::errorWithDomain(
            kCorvaxLocalResErrorDomain, kCorvaxLocalResDownloadHttpError,
            {{kCorvaxErrorDescriptionKey,
              "全量文件下载HTTP错误, 错误码:" + std::to_string(status) + ", " + description}});
      }
      self->reportState(CorvaxLoadStageFileChecked, error);
      if (completionBlock) completionBlock(false, error, param);
      return;
    }
    param->downloadFilePath = path;
    if (completionBlock) completionBlock(true, nullptr, param);
  };
  // The item's size bounds the answer, as it does the room asked for; an
  // uncompressed source file has a size of its own, unknown here.
  const uint64_t maxBytes = param->configItem->compOrigFileDownUrl.empty() ? expected : 0;
  auto token = CorvaxFileDownloader::sharedInstance()->download(
      param->configItem->downloadUrl, path, downloadOrder(*param), std::move(progress),
      std::move(completion), maxBytes);
  // The transfer may already be over: a finished download must not leave its
  // handle behind.
  if (param->loadTask && token) {
    param->loadTask->setDownloadToken(token);
    if (*finished) param->loadTask->setDownloadToken(nullptr);
  }
}
