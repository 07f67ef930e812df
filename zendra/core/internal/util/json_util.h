#ifndef ZENDRA_CORE_INTERNAL_UTIL_JSON_UTIL_H_
#define ZENDRA_CORE_INTERNAL_UTIL_JSON_UTIL_H_

#include <json/value.h>

#include <string>

namespace zendra {

// Parses with the reader's defaults (comments allowed); never throws.
bool ParseJsonQuietly(const std::string& text, Json::Value* out);
// As above, and logs "Failed, document=[...]" on failure.
bool StringToJson(const std::string& text, Json::Value* out);

// Styled text: tab indentation, " : ", members in byte order, final line feed.
std::string ToStyledText(const Json::Value& value);
// One line without white space, final line feed.
std::string ToCompactText(const Json::Value& value);

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_UTIL_JSON_UTIL_H_
