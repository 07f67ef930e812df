#ifndef ZENDRA_CORE_ZENDRA_CONFIG_H_
#define ZENDRA_CORE_ZENDRA_CONFIG_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "zendra/core/zendra_tab_biz_settings.h"

namespace zendra {

// How the application describes itself to the configuration server. The
// application id, system id, logical environment, user id and target also
// pick the local configuration space.
struct ZendraConfig {
  // Signs every pull; never logged in the clear.
  std::string app_key;
  // Server-side system number; 0 means 10001.
  int32_t system_id = 10001;
  int32_t target = 0;
  // Bit 0: full pull right after Init. Bit 1: periodic refresh.
  int32_t startup_flags = 0;
  // Seconds between periodic full pulls.
  int32_t update_interval = 14400;
  std::string app_id;
  std::string logic_environment;
  int32_t platform = -1;
  std::string language;
  // Ignored: ZendraService::Init sets the library's own version.
  std::string sdk_version;
  std::string user_id;
  // Device identifier, sent with pulls and reports.
  std::string ondrix;
  std::string app_version;
  std::string os_version;
  std::string bundle_id;
  // Sent with full pulls the client starts itself.
  std::map<std::string, std::string> custom_properties;
  // Keys whose value stays as first read until the configuration space is
  // reloaded, so a running feature does not see it change.
  std::set<std::string> fixed_keys;
  ZendraTabBizSettings tab_biz_settings;
  // Server: 0 release, 1 test, 2 pre-release (see ServerProfile).
  int32_t host_environment = 0;
  bool is_debug_package = false;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_ZENDRA_CONFIG_H_
