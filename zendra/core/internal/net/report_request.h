#ifndef ZENDRA_CORE_INTERNAL_NET_REPORT_REQUEST_H_
#define ZENDRA_CORE_INTERNAL_NET_REPORT_REQUEST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zendra {

// One applied configuration update, as a report lists it.
struct ReportUpdateItem {
  static constexpr const char* kKeyName = "config_key";
  static constexpr const char* kTaskIdName = "task_id";
  static constexpr const char* kUpdateTimeName = "update_time";

  std::string key;
  int64_t task_id = 0;
  int64_t update_time = 0;
};

// The plain event report; the client itself never creates one.
struct ReportRequest {
  static constexpr const char* kSystemIdName = "system_id";
  static constexpr const char* kAppIdName = "app_id";
  static constexpr const char* kSignName = "sign";
  static constexpr const char* kTimestampName = "timestamp";
  static constexpr const char* kGuidName = "guid";
  static constexpr const char* kOndrixName = "ondrix";
  static constexpr const char* kEventTypeName = "event_type";
  static constexpr const char* kEventValueName = "event_value";
  static constexpr const char* kUpdateInfosName = "config_update_infos";

  int32_t system_id = 0;
  std::string app_id;
  std::string sign;
  int64_t timestamp = 0;
  std::string guid;
  std::string ondrix;
  std::vector<ReportUpdateItem> items;
  // Chooses the server; not sent.
  int32_t host_environment = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_REPORT_REQUEST_H_
