/*
 * Turns skin attribute strings into typed values: colours, fixed-length integer lists, booleans
 * and image specs. Each parser returns false on bad input and writes its output only on success,
 * so the caller's previous value survives a failed parse. ParseImageSpec reuses ParseColor and
 * ParseBool for its color and scale keys.
 */
#include "setup/skin/attribute_parser.h"

#include <cctype>
#include <cstdlib>

namespace zuv::skin {

bool ParseColor(const std::string& text, std::uint32_t* argb) {
  // Only '#RRGGBB' (7 characters) and '#AARRGGBB' (9) pass; the isxdigit loop also rejects spaces,
  // signs and an 'x' that strtoul would otherwise skip or accept.
  if (text.size() != 9 && text.size() != 7) return false;
  if (text[0] != '#') return false;
  for (size_t i = 1; i < text.size(); ++i) {
    if (std::isxdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  }
  // Eight hex digits fit in 32 bits, so nothing overflows; a six-digit colour gets alpha FF, e.g.
  // '#102030' becomes 0xFF102030.
  std::uint32_t value = static_cast<std::uint32_t>(std::strtoul(text.c_str() + 1, nullptr, 16));
  *argb = text.size() == 7 ? (0xFF000000u | value) : value;
  return true;
}

bool ParseIntList(const std::string& text, std::size_t count, std::vector<int>* values) {
  std::vector<int> result;
  size_t pos = 0;
  // Running while pos <= size makes an empty string or a trailing comma yield a final empty part,
  // which fails; '3,4' gives '3' and '4', then pos becomes 4 and the loop ends.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    std::string part = text.substr(pos, comma - pos);
    pos = comma + 1;
    char* end = nullptr;
    long value = std::strtol(part.c_str(), &end, 10);  // NOLINT(google-runtime-int)
    // Rejects empty parts, trailing characters such as '3px' and values beyond plus or minus
    // 100000, which also keeps the cast to int in range.
    if (part.empty() || end == nullptr || *end != '\0' || value < -100000 || value > 100000) {
      return false;
    }
    result.push_back(static_cast<int>(value));
  }
  // The count is checked only after every part parses, so '1,2,3' with count 2 fails.
  if (result.size() != count) return false;
  *values = result;
  return true;
}

bool ParseBool(const std::string& text, bool* value) {
  if (text == "true") {
    *value = true;
  } else if (text == "false") {
    *value = false;
  } else {
    return false;
  }
  return true;
}

bool ParseImageSpec(const std::string& text, ImageSpec* spec) {
  ImageSpec result;
  // Without any '=' the whole text, spaces included, is the file name and colour and scale keep
  // their defaults.
  if (text.find('=') == std::string::npos) {
    result.file = text;
    *spec = result;
    return true;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) ++pos;
    if (pos >= text.size()) break;
    size_t eq = text.find('=', pos);
    // The quote must follow '=' directly and the value ends at the next quote, so it cannot hold
    // one; "file='a.png' scale='false'" yields key file, then key scale after the space is
    // skipped.
    if (eq == std::string::npos || eq + 1 >= text.size() || text[eq + 1] != '\'') return false;
    std::string key = text.substr(pos, eq - pos);
    size_t close = text.find('\'', eq + 2);
    if (close == std::string::npos) return false;
    std::string value = text.substr(eq + 2, close - eq - 2);
    pos = close + 1;
    if (key == "file") {
      result.file = value;
    } else if (key == "color") {
      if (!ParseColor(value, &result.color)) return false;
      result.has_color = true;
    } else if (key == "scale") {
      if (!ParseBool(value, &result.scale)) return false;
    } else {
      // An unknown key fails the whole spec.
      return false;
    }
  }
  *spec = result;
  return true;
}

}  // namespace zuv::skin
