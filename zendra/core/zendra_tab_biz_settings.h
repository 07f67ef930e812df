#ifndef ZENDRA_CORE_ZENDRA_TAB_BIZ_SETTINGS_H_
#define ZENDRA_CORE_ZENDRA_TAB_BIZ_SETTINGS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zendra {

// Experiment business settings; only system 10013 sends them.
struct ZendraTabBizSettings {
  std::vector<int64_t> scene_ids;
  // Also part of the local configuration space's identity.
  int32_t config_type = 1;
  // Version of the application's experiment layer, not this library's.
  std::string tab_sdk_version;
  // Passed to the server as given.
  std::map<std::string, std::string> model_params;
  std::map<std::string, std::string> extra_params;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_ZENDRA_TAB_BIZ_SETTINGS_H_
