// Answers which state a resource's local copy is in against the remote one.
#ifndef VANTRY_CORVAX_CORE_LOCAL_CORVAX_LOCAL_RES_STATUS_CHECKER_H_
#define VANTRY_CORVAX_CORE_LOCAL_CORVAX_LOCAL_RES_STATUS_CHECKER_H_

#include <memory>
#include <string>

#include "corvax/core/local/corvax_local_res_manager.h"
#include "corvax/core/local/corvax_local_res_validator.h"
#include "corvax/core/local/corvax_remote_config_source.h"
#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_local_res_status.h"
#include "corvax/core/model/corvax_param.h"

// Only reads: takes no file lock and changes no record.
class CorvaxLocalResStatusChecker {
 public:
  // remoteConfigs may be empty; every resource is then judged without a server version, giving
  // statusUnknown when nothing is stored and otherwise statusLocalOnly unless the check refuses
  // it.
  CorvaxLocalResStatusChecker(std::shared_ptr<CorvaxParam> param,
                              std::shared_ptr<CorvaxAppInfo> appInfo,
                              std::shared_ptr<CorvaxLocalResManager> localResManager,
                              std::shared_ptr<CorvaxRemoteConfigSource> remoteConfigs);

  // Reads the latest stored record with no task id, so the answer holds only for the files as they
  // were during the call.
  CorvaxLocalResStatus resStatusWithId(const std::string& resId) const;

 private:
  std::shared_ptr<CorvaxParam> param_;
  std::shared_ptr<CorvaxAppInfo> app_info_;
  std::shared_ptr<CorvaxLocalResManager> local_res_manager_;
  std::shared_ptr<CorvaxRemoteConfigSource> remote_configs_;
  // A validator of its own, built from param_ and app_info_. It is declared after them so their
  // initialisers have run first; moving it above them would build it from members not yet
  // initialised.
  CorvaxLocalResValidator validator_;
};

#endif  // VANTRY_CORVAX_CORE_LOCAL_CORVAX_LOCAL_RES_STATUS_CHECKER_H_
