/*
 * Holds the parameters part of a pull document: group ids, keys, device properties, free-form
 * custom properties and a debug-package flag.
 */
#ifndef ZENDRA_CORE_INTERNAL_NET_PULL_PARAMS_H_
#define ZENDRA_CORE_INTERNAL_NET_PULL_PARAMS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zendra/core/internal/net/properties.h"

namespace zendra {

struct PullParams {
  // JSON member names, one for each field below.
  static constexpr const char* kGroupIdsName = "groupIDs";
  static constexpr const char* kKeysName = "keys";
  static constexpr const char* kPropertiesName = "properties";
  static constexpr const char* kCustomPropertiesName = "customProperties";
  static constexpr const char* kIsDebugPackageName = "isDebugPackage";

  std::vector<int64_t> group_ids;
  std::vector<std::string> keys;
  Properties properties;
  // Custom properties are sent as string-to-string pairs. Being a std::map, a key appears at most
  // once and the pairs come out in key order.
  std::map<std::string, std::string> custom_properties;
  bool is_debug_package = false;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_PULL_PARAMS_H_
