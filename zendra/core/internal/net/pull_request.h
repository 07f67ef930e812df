/*
 * The pull document before encryption: identity, signature and timestamp, the pull type and its
 * parameters, environment, checksum, the last context and system business parameters. It also
 * carries host_environment, which is kept here but not sent.
 */
#ifndef ZENDRA_CORE_INTERNAL_NET_PULL_REQUEST_H_
#define ZENDRA_CORE_INTERNAL_NET_PULL_REQUEST_H_

#include <cstdint>
#include <string>

#include "zendra/core/internal/net/pull_params.h"
#include "zendra/core/internal/net/system_biz_params.h"

namespace zendra {

// The pull document before encryption.
struct PullRequest {
  // JSON member names of the pull document, one per sent field.
  static constexpr const char* kSystemIdName = "systemID";
  static constexpr const char* kAppIdName = "appID";
  static constexpr const char* kTargetName = "target";
  static constexpr const char* kSignName = "sign";
  static constexpr const char* kTimestampName = "timestamp";
  static constexpr const char* kPullTypeName = "pullType";
  static constexpr const char* kPullParamsName = "pullParams";
  static constexpr const char* kEnvName = "env";
  static constexpr const char* kTaskChecksumName = "taskChecksum";
  static constexpr const char* kContextName = "context";
  static constexpr const char* kSystemBizParamsName = "systemBizParams";
  static constexpr const char* kConfigTypeName = "configType";

  // The three pull kinds, in the int32_t form that pull_type holds.
  static constexpr int32_t kPullScenes = 2;
  static constexpr int32_t kPullKeys = 3;
  static constexpr int32_t kPullFull = 4;

  int32_t system_id = 0;
  std::string app_id;
  // target is unsigned, unlike the signed integers around it.
  uint32_t target = 0;
  std::string sign;
  int64_t timestamp = 0;
  int32_t pull_type = 0;
  // Nested as its own object under kPullParamsName.
  PullParams pull_params;
  std::string env;
  std::string task_checksum;
  std::string context;
  SystemBizParams system_biz_params;
  int32_t config_type = 0;
  // Chooses the server; not sent.
  int32_t host_environment = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_PULL_REQUEST_H_
