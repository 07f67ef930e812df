#ifndef SETUP_SKIN_PAINT_RESOURCES_H_
#define SETUP_SKIN_PAINT_RESOURCES_H_

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>
#include <string>

namespace zuv::skin {

struct FontSpec {
  std::string family;
  int size_px = 12;
  bool bold = false;
};

// Fonts by number and images by file name, read from the resource folder.
class PaintResources {
 public:
  PaintResources() = default;
  ~PaintResources();
  PaintResources(const PaintResources&) = delete;
  PaintResources& operator=(const PaintResources&) = delete;

  void SetResourcePath(const std::string& path);
  const std::string& resource_path() const { return resource_path_; }

  void AddFont(int id, const FontSpec& font);
  // Unknown ids fall back to a plain system font.
  FontSpec Font(int id) const;
  // Font families for a text renderer, with the CJK fallback behind the skin's choice.
  static std::string FamilyList(const std::string& family);

  // Loaded once; null when the file is missing or unreadable.
  GdkPixbuf* Image(const std::string& file);

 private:
  std::string resource_path_;
  std::map<int, FontSpec> fonts_;
  std::map<std::string, GdkPixbuf*> images_;
};

}  // namespace zuv::skin

#endif  // SETUP_SKIN_PAINT_RESOURCES_H_
