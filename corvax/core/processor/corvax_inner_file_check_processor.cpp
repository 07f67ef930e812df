/*
 * Verifies each file named in the item's inner digest map inside the unpacked folder, stopping at
 * the first failure. Each verified file is recorded on the item so later lookups can skip hashing
 * it. When there is no folder, the chain goes on untouched.
 */
#include "corvax/core/processor/corvax_inner_file_check_processor.h"

#include <string>
#include <utility>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/Util/corvax_validated_file.h"
#include "corvax/core/model/corvax_error_code.h"
#include "corvax/core/processor/corvax_load_stage.h"

void CorvaxInnerFileCheckProcessor::processWithParam(const CorvaxProcessorParamPtr& param,
                                                     int32_t runAsync,
                                                     CorvaxStepProgressBlock progressBlock,
                                                     CorvaxStepCompletionBlock completionBlock) {
  storeRun(param, runAsync, std::move(progressBlock));
  // Falls back to the download path for a download that is itself a folder.
  const std::string dir = param->unzipPath.empty() ? param->downloadFilePath : param->unzipPath;
  bool isDirectory = false;
  // A missing path or a plain file is not an error, for example a resource that was never unpacked
  // passes with goOn true.
  if (dir.empty() || !CorvaxUtil::fileExistsAtPath(dir, &isDirectory) || !isDirectory) {
    if (completionBlock) completionBlock(true, nullptr, param);
    return;
  }
  // The local copy is the folder now; each file checked here is recorded so
  // that later lookups need not read it again while it stays unchanged.
  CorvaxConfigItem& item = *param->configItem;
  // The whole-file entry under the empty key no longer describes the local copy, which is now the
  // folder.
  item.validatedFiles.erase(std::string());
  bool ok = true;
  for (const auto& entry : item.innerMd5) {
    std::string file;
    std::string record;
    if (!CorvaxUtil::innerFilePath(dir, entry.first, &file) ||
        !CorvaxValidatedFile::verify(file, entry.second, &record)) {
      ok = false;
      break;
    }
    if (!record.empty()) item.validatedFiles[entry.first] = record;
  }
  CorvaxErrorPtr error;
  if (!ok) {
    error =
        CorvaxError::errorWithDomain(kCorvaxLocalResErrorDomain, kCorvaxLocalResInnerFileInvalid,
                                     {{kCorvaxErrorDescriptionKey, "解压后文件校验失败"}});
  }
  // Reported whether or not the check failed, marking the end of the unzip stage.
  reportState(CorvaxLoadStageUnzipDone, error);
  if (completionBlock) completionBlock(ok, error, param);
}
