/*
 * Stores skin fonts by id and the resource folder, and turns font families and image names into
 * what renderers and file reads take.
 */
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
  // Unknown id: a sans-serif font of 12 pixels, not bold.
  return FontSpec{"sans-serif", 12, false};
}

std::string PaintResources::FamilyList(const std::string& family) {
  // The skin's family is rarely installed outside its home platform; the CJK
  // family behind it keeps the Chinese texts readable.
  return family + ",WenQuanYi Micro Hei,Noto Sans CJK SC,sans-serif";
}

std::vector<std::string> PaintResources::FamilyCandidates(const std::string& family) {
  const std::string list = FamilyList(family);
  std::vector<std::string> families;
  // Splits on commas and skips empty pieces, so "Arial" gives four families and an empty family
  // gives the three fallbacks; start passes the end after the last piece, which stops the loop.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) families.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return families;
}

std::string PaintResources::ImagePath(const std::string& file) const {
  // Any name containing "..", even "a..png", is refused; with no resource path the name is used as
  // it stands.
  if (file.empty() || file.find("..") != std::string::npos) return std::string();
  return resource_path_.empty() ? file : resource_path_ + "/" + file;
}

}  // namespace zuv::skin
