#ifndef ZENDRA_CORE_INTERNAL_UTIL_JSON_UTIL_H_
#define ZENDRA_CORE_INTERNAL_UTIL_JSON_UTIL_H_

#include <json/value.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zendra {

// Bounds on JSON text from outside the library (server answers, stored
// records, resource items, text a host hands in). Real documents nest a few
// levels; a hostile one nested thousands deep must not exhaust the stack or
// abort the process, and one far beyond any answer cap must not be built.
constexpr int kJsonMaxDepth = 128;
constexpr size_t kJsonMaxBytes = size_t{64} << 20;

enum class JsonSyntax {
  kLenient,  // the reader's defaults: comments, trailing text and any root allowed
  kStrict,   // strict JSON with comments allowed
};

// The one parse of outside text: bounded in depth and size, never throws and
// logs nothing. On failure `out` is left alone and `error`, when given, says why.
bool ParseJsonQuietly(std::string_view text, Json::Value* out,
                      JsonSyntax syntax = JsonSyntax::kLenient, std::string* error = nullptr);
// As above, and logs "Failed, document=[...]" on failure.
bool StringToJson(const std::string& text, Json::Value* out);

// Styled text: tab indentation, " : ", members in byte order, final line feed.
std::string ToStyledText(const Json::Value& value);
// One line without white space, final line feed.
std::string ToCompactText(const Json::Value& value);

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_UTIL_JSON_UTIL_H_
