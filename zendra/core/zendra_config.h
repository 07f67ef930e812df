#ifndef ZENDRA_CORE_ZENDRA_CONFIG_H_
#define ZENDRA_CORE_ZENDRA_CONFIG_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "zendra/core/zendra_tab_biz_settings.h"

namespace zendra {

// How the application describes itself to the configuration server.
struct ZendraConfig {
  std::string app_key;
  int32_t system_id = 10001;
  int32_t target = 0;
  int32_t startup_flags = 0;
  int32_t update_interval = 14400;
  std::string app_id;
  std::string logic_environment;
  int32_t platform = -1;
  std::string language;
  std::string sdk_version;
  std::string user_id;
  std::string ondrix;
  std::string app_version;
  std::string os_version;
  std::string bundle_id;
  std::map<std::string, std::string> custom_properties;
  std::set<std::string> fixed_keys;
  ZendraTabBizSettings tab_biz_settings;
  int32_t host_environment = 0;
  bool is_debug_package = false;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_ZENDRA_CONFIG_H_
