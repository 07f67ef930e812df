/*
 * Judges whether a stored record may be handed out, answering with a local-resource error or
 * nothing. checkRes applies three gates in order: switched off, version limits, then the file, so
 * the first gate that fails sets the code. The file gate first proves the file exists. When asked
 * to validate, it trusts a matching modification time, and otherwise compares each file with its
 * digest, skipping the read where a remembered record still matches.
 */
#include "corvax/core/local/corvax_local_res_validator.h"

#include <string>
#include <utility>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/Util/corvax_validated_file.h"
#include "corvax/core/local/corvax_version_control_mediator.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_mediator_center.h"
#include "corvax/core/model/corvax_error_code.h"

namespace {

// The text always goes under the message key; for a null item the version refusal carries an empty
// one.
CorvaxErrorPtr localResError(int32_t code, const std::string& text) {
  return CorvaxError::errorWithDomain(kCorvaxLocalResErrorDomain, code,
                                      {{kCorvaxErrorMessageKey, text}});
}

}  // namespace

CorvaxLocalResValidator::CorvaxLocalResValidator(std::shared_ptr<CorvaxParam> param,
                                                 std::shared_ptr<CorvaxAppInfo> appInfo)
    : param_(std::move(param)), app_info_(std::move(appInfo)) {}

CorvaxErrorPtr CorvaxLocalResValidator::checkRes(const CorvaxConfigItemPtr& item,
                                                 bool needValidate) const {
  if (!item) return localResError(kCorvaxLocalResFileInvalid, "本地文件不存在");
  if (item->close != 0) {
    return localResError(kCorvaxLocalResClosed,
                         app_info_->appDescription() + " : " + item->description() + "关闭");
  }
  // A switched-off record never reaches this check, so it reports code 1 even when its version
  // would also be refused.
  if (auto error = checkResVersionWithConfig(item)) return error;
  return checkResFile(item, needValidate);
}

CorvaxErrorPtr CorvaxLocalResValidator::checkResVersionWithConfig(
    const CorvaxConfigItemPtr& item) const {
  if (!item) return localResError(kCorvaxLocalResVersionRefused, "");
  if (!CorvaxUtil::checkAppVersion(param_->appVersion, item->app_min_ver, item->app_max_ver)) {
    std::string text = app_info_->appDescription() + " : " + item->description() +
                       "不可用，App版本不在资源适用的区间内, 限制区间 = " + item->app_min_ver +
                       "~" + item->app_max_ver + ", App版本号 = " + param_->appVersion;
    corvaxWriteLog(ZOLTLogLevel::Warn, __FILE__, 36,
                   "CorvaxLocalResValidator::checkResVersionWithConfig",
                   "CorvaxConfigAnalyzeProcessor:" + text);
    return localResError(kCorvaxLocalResVersionRefused, text);
  }
  // -1 stays when there is no version-control mediator, so any non-negative version passes; with a
  // limit of 10, version 9 is refused and 10 passes.
  int32_t minVersion = -1;
  auto center = param_->mediatorCenter();
  if (center && center->versionControlMediator()) {
    minVersion = center->versionControlMediator()->minVersionWithAppInfo(app_info_, item->id);
  }
  if (item->version >= minVersion) return nullptr;
  std::string text = app_info_->appDescription() + " : " + item->description() +
                     "不可用，资源版本低于最低版本限制, 限制版本号 = " + std::to_string(minVersion);
  corvaxWriteLog(ZOLTLogLevel::Warn, __FILE__, 43,
                 "CorvaxLocalResValidator::checkResVersionWithConfig",
                 "CorvaxConfigAnalyzeProcessor:" + text);
  return localResError(kCorvaxLocalResVersionRefused, text);
}

CorvaxErrorPtr CorvaxLocalResValidator::checkResFile(const std::shared_ptr<CorvaxModel>& model,
                                                     bool needValidate) const {
  if (!model) return localResError(kCorvaxLocalResFileInvalid, "本地文件不存在");
  const std::string path = model->getLocalPath();
  const bool isDirectory = CorvaxUtil::isDirectory(path);
  if (!isDirectory && !CorvaxUtil::isFileExist(path))
    return localResError(kCorvaxLocalResFileInvalid, "本地文件不存在");
  // Without validation, a present file or folder is enough.
  if (!needValidate) return nullptr;
  // A recorded time of 0 or less means none was kept, so the file is always hashed. This shortcut
  // runs before checkFile, so it applies whatever alwaysRehashOnLookup says.
  if (model->fileModifyTime >= 1 &&
      model->fileModifyTime == CorvaxUtil::fileModifiyDateAtPath(path)) {
    return nullptr;
  }
  bool ok = true;
  if (isDirectory) {
    // Each listed inner file is checked against the record kept under its relative path. One that
    // cannot be resolved or fails stops the loop, and a folder with no listed digests passes.
    for (const auto& entry : model->innerMd5) {
      std::string file;
      if (!CorvaxUtil::innerFilePath(path, entry.first, &file) ||
          !checkFile(file, entry.second, recordOf(*model, entry.first))) {
        ok = false;
        break;
      }
    }
  } else {
    // A single file's record is kept under the empty key.
    ok = checkFile(path, model->md5, recordOf(*model, std::string()));
  }
  if (ok) return nullptr;
  return localResError(kCorvaxLocalResFileInvalid, "本地文件MD5校验失败");
}

// Empty when the model keeps no record for rel.
std::string CorvaxLocalResValidator::recordOf(const CorvaxModel& model, const std::string& rel) {
  auto it = model.validatedFiles.find(rel);
  return it == model.validatedFiles.end() ? std::string() : it->second;
}

bool CorvaxLocalResValidator::checkFile(const std::string& path, const std::string& digest,
                                        const std::string& stored) const {
  if (param_->alwaysRehashOnLookup) {
    // Nothing remembered may spare the read.
    CorvaxValidatedFile::forget(path);
  } else if (CorvaxValidatedFile::matches(path, digest, stored)) {
    return true;
  }
  // The record verify fills is dropped here, so this check never updates the model's stored
  // records.
  std::string record;
  return CorvaxValidatedFile::verify(path, digest, &record);
}
