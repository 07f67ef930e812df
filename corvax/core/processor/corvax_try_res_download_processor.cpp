#include "corvax/core/processor/corvax_try_res_download_processor.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/local/corvax_local_res_manager.h"
#include "corvax/core/processor/corvax_processor_chain.h"

namespace {

// Asking for a version's file paths creates its unpack folder; a load that
// failed must not leave it behind empty. A folder with anything in it (an
// unpack whose inner check failed) is left as it is.
void removeEmptyVersionFolder(const CorvaxProcessorParam& param) {
  if (!param.localResManager || !param.configItem) return;
  const std::string dir = param.localResManager->unzipDirectoryPath(param.configItem);
  if (dir.empty()) return;
  std::error_code ec;
  const auto fsDir = CorvaxUtil::toFsPath(dir);
  if (std::filesystem::is_directory(std::filesystem::symlink_status(fsDir, ec)) &&
      std::filesystem::is_empty(fsDir, ec) && !ec) {
    std::filesystem::remove(fsDir, ec);
  }
}

}  // namespace

void CorvaxTryResDownloadProcessor::processWithParam(const CorvaxProcessorParamPtr& param,
                                                     int32_t runAsync,
                                                     CorvaxStepProgressBlock progressBlock,
                                                     CorvaxStepCompletionBlock completionBlock) {
  storeRun(param, runAsync, std::move(progressBlock));
  subChain_ = CorvaxProcessorChain::downloadSubChain();
  std::weak_ptr<CorvaxTryResDownloadProcessor> weakSelf = shared_from_this();
  // Kept local: the completion may drop subChain_ before start returns.
  auto chain = subChain_;
  chain->startWithParam(
      param, runAsync,
      [weakSelf](float value) {
        auto self = weakSelf.lock();
        if (self && self->progressBlock_) self->progressBlock_(value);
      },
      [weakSelf, param, completionBlock](bool success, const CorvaxErrorPtr& error,
                                         const CorvaxProcessorParamPtr& /*subParam*/) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->subChain_.reset();
        if (!success) removeEmptyVersionFolder(*param);
        if (completionBlock) completionBlock(success, error, param);
      });
}
