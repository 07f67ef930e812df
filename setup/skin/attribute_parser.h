#ifndef SETUP_SKIN_ATTRIBUTE_PARSER_H_
#define SETUP_SKIN_ATTRIBUTE_PARSER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zuv::skin {

// "#AARRGGBB" (or "#RRGGBB", taken as opaque).
bool ParseColor(const std::string& text, std::uint32_t* argb);
// "a,b,..." into exactly `count` integers.
bool ParseIntList(const std::string& text, std::size_t count, std::vector<int>* values);
bool ParseBool(const std::string& text, bool* value);

// An image reference: either a bare file name or key='value' pairs with the
// keys file, color, scale ("true" stretches over the control, "false" draws
// the image at its own size in the middle).
struct ImageSpec {
  std::string file;
  bool has_color = false;
  std::uint32_t color = 0;
  bool scale = true;
  bool empty() const { return file.empty() && !has_color; }
};
bool ParseImageSpec(const std::string& text, ImageSpec* spec);

}  // namespace zuv::skin

#endif  // SETUP_SKIN_ATTRIBUTE_PARSER_H_
