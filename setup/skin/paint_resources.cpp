#include "setup/skin/paint_resources.h"

namespace zuv::skin {

void PaintResources::SetResourcePath(const std::string& path) {
  resource_path_ = path;
}

void PaintResources::AddFont(int id, const FontSpec& font) {
  fonts_[id] = font;
}

FontSpec PaintResources::Font(int id) const {
  auto it = fonts_.find(id);
  if (it != fonts_.end()) return it->second;
  return FontSpec{"sans-serif", 12, false};
}

std::string PaintResources::FamilyList(const std::string& family) {
  // The skin's family is rarely installed outside its home platform; the CJK
  // family behind it keeps the Chinese texts readable.
  return family + ",WenQuanYi Micro Hei,Noto Sans CJK SC,sans-serif";
}

std::string PaintResources::ImagePath(const std::string& file) const {
  if (file.empty() || file.find("..") != std::string::npos) return std::string();
  return resource_path_.empty() ? file : resource_path_ + "/" + file;
}

}  // namespace zuv::skin
