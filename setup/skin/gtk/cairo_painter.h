#ifndef SETUP_SKIN_GTK_CAIRO_PAINTER_H_
#define SETUP_SKIN_GTK_CAIRO_PAINTER_H_

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>
#include <string>

#include "setup/skin/painter.h"

namespace zuv::skin {

// Images read once per window; a file that cannot be read stays null.
class PixbufCache {
 public:
  PixbufCache() = default;
  ~PixbufCache();
  PixbufCache(const PixbufCache&) = delete;
  PixbufCache& operator=(const PixbufCache&) = delete;
  GdkPixbuf* Get(const std::string& path);

 private:
  std::map<std::string, GdkPixbuf*> images_;
};

// Draws with cairo and pango onto a GTK drawing area.
class CairoPainter : public Painter {
 public:
  CairoPainter(cairo_t* cr, PixbufCache* images) : cr_(cr), images_(images) {}

  void Save() override;
  void Restore() override;
  void Clip(const Rect& rect, int rx, int ry) override;
  void Fill(const Rect& rect, std::uint32_t argb) override;
  void DrawImage(const std::string& path, const Rect& rect, bool scale, double alpha) override;
  void DrawText(const std::string& text, const Rect& rect, const FontSpec& font, Align align,
                int line_height, std::uint32_t argb) override;

 private:
  cairo_t* cr_;
  PixbufCache* images_;
};

// A rounded rectangle path whose corner ellipses are rx x ry.
void RoundedRectPath(cairo_t* cr, const Rect& rect, int rx, int ry);
void SetSourceArgb(cairo_t* cr, std::uint32_t argb);

}  // namespace zuv::skin

#endif  // SETUP_SKIN_GTK_CAIRO_PAINTER_H_
