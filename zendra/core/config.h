#ifndef ZENDRA_CORE_CONFIG_H_
#define ZENDRA_CORE_CONFIG_H_

#include <cstdint>
#include <string>

#include "zendra/core/report.h"
#include "zendra/core/zendra_biz_content.h"

namespace zendra {

// One configuration entry of an answer; also what the data store persists.
struct Config {
  static constexpr const char* kKeyName = "key";
  static constexpr const char* kValueName = "value";
  static constexpr const char* kOpName = "op";
  static constexpr const char* kDebugInfoName = "debugInfo";
  static constexpr const char* kReportName = "report";
  static constexpr const char* kBizContentName = "bizContent";

  // 0 unchanged, 1 added or updated, 2 deleted.
  static constexpr int32_t kOpUnchanged = 0;
  static constexpr int32_t kOpUpdate = 1;
  static constexpr int32_t kOpDelete = 2;

  std::string key;
  // A value document (JSON text) of its own.
  std::string value;
  int32_t op = kOpUnchanged;
  std::string debug_info;
  Report report;
  ZendraBizContent biz_content;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_CONFIG_H_
