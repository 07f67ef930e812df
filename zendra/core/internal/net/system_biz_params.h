/*
 * Names the JSON members and holds the values of the business settings that a pull request for
 * system 10013 nests under tabBizParams, which sits inside the request's system biz params member.
 */
#ifndef ZENDRA_CORE_INTERNAL_NET_SYSTEM_BIZ_PARAMS_H_
#define ZENDRA_CORE_INTERNAL_NET_SYSTEM_BIZ_PARAMS_H_

#include <map>
#include <string>

namespace zendra {

// Business settings as system 10013 sends them.
struct SystemBizParams {
  static constexpr const char* kTabBizParamsName = "tabBizParams";
  static constexpr const char* kSdkVersionName = "sdk_version";
  static constexpr const char* kModelServerParamsName = "model_server_params";
  static constexpr const char* kExtraParamsName = "extra_params";

  // Written as a plain string; both maps below are written whole, with empty keys and values kept.
  std::string sdk_version;
  std::map<std::string, std::string> model_server_params;
  std::map<std::string, std::string> extra_params;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_SYSTEM_BIZ_PARAMS_H_
