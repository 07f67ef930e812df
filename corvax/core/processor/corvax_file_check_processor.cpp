#include "corvax/core/processor/corvax_file_check_processor.h"

#include <string>
#include <utility>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/Util/corvax_validated_file.h"
#include "corvax/core/Util/multi_process_file_operate_synchronizer.h"
#include "corvax/core/model/corvax_error_code.h"
#include "corvax/core/processor/corvax_load_stage.h"
#include "corvax/core/processor/corvax_step_support.h"

void CorvaxFileCheckProcessor::processWithParam(const CorvaxProcessorParamPtr& param,
                                                int32_t runAsync,
                                                CorvaxStepProgressBlock progressBlock,
                                                CorvaxStepCompletionBlock completionBlock) {
  storeRun(param, runAsync, std::move(progressBlock));
  if (param->downloadFilePath.empty()) {
    if (completionBlock) completionBlock(false, nullptr, param);
    return;
  }
  const std::string expected = corvaxExpectedDigest(*param->configItem);
  MultiProcessFileOperateSynchronizer fileLock(param->resId, param->downloadFilePath,
                                               corvaxMultiProcess(*param));
  fileLock.lockFileOperate();
  std::string received;
  std::string record;
  const bool ok =
      CorvaxValidatedFile::verify(param->downloadFilePath, expected, &record, &received);
  // Only what this hub verified may spare a later check its hashing; the
  // item as the server sent it vouches for nothing.
  param->configItem->validatedFiles.clear();
  if (ok && !record.empty()) param->configItem->validatedFiles[std::string()] = record;
  CorvaxErrorPtr error;
  if (!ok) {
    // Both digests: whether the server sent other bytes or the configuration
    // names another file shows only with the one received.
    error = CorvaxError::errorWithDomain(
        kCorvaxLocalResErrorDomain, kCorvaxLocalResDigestMismatch,
        {{kCorvaxErrorDescriptionKey, "全量文件MD5校验失败，预期MD5:" + expected + "，实际MD5:" +
                                          (received.empty() ? "无法读取文件" : received)}});
    CorvaxFileHelper::removeFileAtPath(param->downloadFilePath);
  }
  fileLock.unlockFileOperate();
  reportState(CorvaxLoadStageFileChecked, error);
  if (completionBlock) completionBlock(ok, error, param);
}
