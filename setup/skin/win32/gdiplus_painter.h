#ifndef SETUP_SKIN_WIN32_GDIPLUS_PAINTER_H_
#define SETUP_SKIN_WIN32_GDIPLUS_PAINTER_H_

#include <windows.h>

#include <gdiplus.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "setup/skin/painter.h"

namespace zuv::skin {

// Images read once per window; a file that cannot be read stays null.
class GdiplusImageCache {
 public:
  Gdiplus::Bitmap* Get(const std::string& path);

 private:
  std::map<std::string, std::unique_ptr<Gdiplus::Bitmap>> images_;
};

// Draws with GDI+ onto a window's back buffer.
class GdiplusPainter : public Painter {
 public:
  GdiplusPainter(Gdiplus::Graphics* graphics, GdiplusImageCache* images)
      : graphics_(graphics), images_(images) {}

  void Save() override;
  void Restore() override;
  void Clip(const Rect& rect, int rx, int ry) override;
  void Fill(const Rect& rect, std::uint32_t argb) override;
  void DrawImage(const std::string& path, const Rect& rect, bool scale, double alpha) override;
  void DrawText(const std::string& text, const Rect& rect, const FontSpec& font, Align align,
                int line_height, std::uint32_t argb) override;

 private:
  Gdiplus::Graphics* graphics_;
  GdiplusImageCache* images_;
  std::vector<Gdiplus::GraphicsState> saved_;
};

// The rounded rectangle outline with rx x ry corner ellipses.
void RoundedRectGdiplusPath(Gdiplus::GraphicsPath* path, const Rect& rect, int rx, int ry);

}  // namespace zuv::skin

#endif  // SETUP_SKIN_WIN32_GDIPLUS_PAINTER_H_
