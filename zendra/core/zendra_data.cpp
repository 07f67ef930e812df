/*
 * Converts a configuration value's text into the types the application asks for.
 */
#include "zendra/core/zendra_data.h"

#include "zendra/core/internal/util/json_util.h"

namespace zendra {

bool ZendraData::boolValue() const {
  return config_value == "true" || config_value == "True" || config_value == "YES" ||
         config_value == "yes" || config_value == "1";
}

int32_t ZendraData::intValue() const {
  // Base 10 only, and parsing stops at the first non-digit, so "0x10" reads as 0 and "12px" as 12.
  return std::stoi(config_value, nullptr, 10);
}

double ZendraData::doubleValue() const {
  return std::stod(config_value);
}

float ZendraData::floatValue() const {
  return std::stof(config_value);
}

std::vector<Json::Value> ZendraData::arrayValue() const {
  std::vector<Json::Value> out;
  Json::Value doc;
  // Invalid JSON, or a document that is not an array, gives an empty list rather than an error.
  if (!ParseJsonQuietly(config_value, &doc) || !doc.isArray()) return out;
  out.reserve(doc.size());
  for (const auto& element : doc) out.push_back(element);
  return out;
}

}  // namespace zendra
