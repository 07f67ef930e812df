/*
 * Classifies one resource's local copy against what the remote source knows now, by reading only.
 * The stored record is compared by version first. Only a copy that is not older goes through the
 * validator's full check, and that check's error code picks between a damaged file and a refused
 * or switched-off configuration.
 */
#include "corvax/core/local/corvax_local_res_status_checker.h"

#include <utility>

CorvaxLocalResStatusChecker::CorvaxLocalResStatusChecker(
    std::shared_ptr<CorvaxParam> param, std::shared_ptr<CorvaxAppInfo> appInfo,
    std::shared_ptr<CorvaxLocalResManager> localResManager,
    std::shared_ptr<CorvaxRemoteConfigSource> remoteConfigs)
    : param_(std::move(param)),
      app_info_(std::move(appInfo)),
      local_res_manager_(std::move(localResManager)),
      remote_configs_(std::move(remoteConfigs)),
      validator_(param_, app_info_) {}

CorvaxLocalResStatus CorvaxLocalResStatusChecker::resStatusWithId(const std::string& resId) const {
  CorvaxConfigItemPtr remote =
      remote_configs_ ? remote_configs_->remoteConfigForId(resId) : nullptr;
  CorvaxConfigItemPtr local =
      local_res_manager_->storedConfig(resId, std::string(), CorvaxLoadMode::Update);
  if (!local) {
    return remote ? CorvaxLocalResStatus::statusNotDownloaded : CorvaxLocalResStatus::statusUnknown;
  }
  // Being older wins before any file check: local 5 against remote 7 is statusOutdated even when
  // its file is gone.
  if (remote && local->version < remote->version) return CorvaxLocalResStatus::statusOutdated;
  // Without a remote record, or with a local one newer than it, the copy counts as local only.
  const CorvaxLocalResStatus candidate = (remote && remote->version == local->version)
                                             ? CorvaxLocalResStatus::statusLatest
                                             : CorvaxLocalResStatus::statusLocalOnly;
  CorvaxErrorPtr error = validator_.checkRes(local, true);
  if (!error) return candidate;
  // Code 3 is a missing or damaged file; codes 1 and 2 fall to statusUnavailable.
  return error->code() == 3 ? CorvaxLocalResStatus::statusFileInvalid
                            : CorvaxLocalResStatus::statusUnavailable;
}
