#ifndef ZENDRA_CORE_ZENDRA_DATA_H_
#define ZENDRA_CORE_ZENDRA_DATA_H_

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vantry_export.h"
#include "zendra/core/report.h"
#include "zendra/core/zendra_tab_data.h"

namespace zendra {

// One configuration value as the application sees it; a plain copy, so it
// stays valid after the store changes. The typed accessors read
// config_value.
struct VANTRY_API ZendraData {
  ZendraData() = default;
  // Everything but the key keeps its default.
  explicit ZendraData(std::string key_text) : key(std::move(key_text)) {}

  // True only for "true", "True", "YES", "yes" and "1".
  bool boolValue() const;
  // Decimal conversions; they throw std::invalid_argument or std::out_of_range.
  int32_t intValue() const;
  double doubleValue() const;
  float floatValue() const;
  // The elements of a JSON array text; empty for anything else.
  std::vector<Json::Value> arrayValue() const;

  std::string key;
  // A value document without a type tag means 1, so a bare record agrees.
  int32_t config_value_type = 1;
  std::string config_value;
  int32_t switch_state = 0;
  // Experiment hit reported back to the server.
  Report report;
  ZendraTabData tab_data;
  // Server-side diagnostic text.
  std::string debug_info;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_ZENDRA_DATA_H_
