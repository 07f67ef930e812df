/*
 * Holds the device and application fields that are written into a pull as one properties object.
 * Each field has a name constant for its JSON member.
 */
#ifndef ZENDRA_CORE_INTERNAL_NET_PROPERTIES_H_
#define ZENDRA_CORE_INTERNAL_NET_PROPERTIES_H_

#include <cstdint>
#include <string>

namespace zendra {

// Device and application properties sent with every pull.
struct Properties {
  // JSON member names for the fields below, one constant per field.
  static constexpr const char* kPlatformName = "platform";
  static constexpr const char* kLanguageName = "language";
  static constexpr const char* kSdkVersionName = "sdkVersion";
  static constexpr const char* kGuidName = "guid";
  static constexpr const char* kOndrixName = "ondrix";
  static constexpr const char* kAppVersionName = "appVersion";
  static constexpr const char* kOsVersionName = "osVersion";
  static constexpr const char* kBundleIdName = "bundleId";

  // Written unsigned: -1 travels as 4294967295.
  int32_t platform = -1;
  // An empty string is the default for each text field.
  std::string language;
  std::string sdk_version;
  std::string guid;
  std::string ondrix;
  std::string app_version;
  std::string os_version;
  std::string bundle_id;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_PROPERTIES_H_
