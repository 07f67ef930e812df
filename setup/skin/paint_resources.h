#ifndef SETUP_SKIN_PAINT_RESOURCES_H_
#define SETUP_SKIN_PAINT_RESOURCES_H_

#include <map>
#include <string>
#include <vector>

#include "setup/skin/painter.h"

namespace zuv::skin {

// Fonts by number, and where the images named in a skin are read from.
class PaintResources {
 public:
  PaintResources() = default;
  PaintResources(const PaintResources&) = delete;
  PaintResources& operator=(const PaintResources&) = delete;

  void SetResourcePath(const std::string& path);
  const std::string& resource_path() const { return resource_path_; }

  void AddFont(int id, const FontSpec& font);
  // Unknown ids fall back to a plain system font.
  FontSpec Font(int id) const;
  // Font families for a text renderer, with the CJK fallback behind the skin's choice.
  static std::string FamilyList(const std::string& family);
  // The same families one by one, for renderers that take one at a time.
  static std::vector<std::string> FamilyCandidates(const std::string& family);

  // The path of an image file named in the skin; empty for a name that would
  // leave the resource folder.
  std::string ImagePath(const std::string& file) const;

 private:
  std::string resource_path_;
  std::map<int, FontSpec> fonts_;
};

}  // namespace zuv::skin

#endif  // SETUP_SKIN_PAINT_RESOURCES_H_
