#ifndef SETUP_SKIN_SKIN_BUILDER_H_
#define SETUP_SKIN_SKIN_BUILDER_H_

#include <memory>
#include <string>
#include <vector>

#include "setup/skin/attribute_parser.h"
#include "setup/skin/control.h"
#include "setup/skin/rect.h"

namespace zuv::skin {

// The <Window> element's settings.
struct WindowSettings {
  int width = 0;
  int height = 0;
  Rect caption;
  int round_x = 0;
  int round_y = 0;
  ImageSpec bk_image;
};

struct Skin {
  WindowSettings window;
  std::unique_ptr<Control> root;
  // Elements and attributes the toolkit does not know, for the log.
  std::vector<std::string> warnings;
};

// Builds the control tree from a skin file. False when the file cannot be
// read, is not well-formed, or has no <Window> with one root control.
bool BuildSkinFromFile(const std::string& path, Skin* skin, std::string* error);
bool BuildSkinFromText(const std::string& text, Skin* skin, std::string* error);

}  // namespace zuv::skin

#endif  // SETUP_SKIN_SKIN_BUILDER_H_
