#include "setup/skin/paint_resources.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace zuv::skin {

PaintResources::~PaintResources() {
  for (auto& entry : images_) {
    if (entry.second != nullptr) g_object_unref(entry.second);
  }
}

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

GdkPixbuf* PaintResources::Image(const std::string& file) {
  auto it = images_.find(file);
  if (it != images_.end()) return it->second;
  GdkPixbuf* pixbuf = nullptr;
  if (!file.empty() && file.find("..") == std::string::npos) {
    std::string path = resource_path_.empty() ? file : resource_path_ + "/" + file;
    pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  }
  images_[file] = pixbuf;
  return pixbuf;
}

}  // namespace zuv::skin
