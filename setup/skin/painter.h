#ifndef SETUP_SKIN_PAINTER_H_
#define SETUP_SKIN_PAINTER_H_

#include <cstdint>
#include <string>

#include "setup/skin/rect.h"

namespace zuv::skin {

enum class Align { kLeft, kCenter, kRight };

struct FontSpec {
  std::string family;
  int size_px = 12;
  bool bold = false;
};

// What the controls draw with; each backend supplies one over its own
// drawing surface. Colours are 0xAARRGGBB.
class Painter {
 public:
  virtual ~Painter() = default;

  // Save and Restore bracket a change of the clip.
  virtual void Save() = 0;
  virtual void Restore() = 0;
  // Narrows the clip; rx x ry are the corner ellipses (0: square corners).
  virtual void Clip(const Rect& rect, int rx, int ry) = 0;
  virtual void Fill(const Rect& rect, std::uint32_t argb) = 0;
  // An image file, stretched over `rect` or, unscaled, centred in it on whole
  // pixels, with `alpha` (0 to 1) as its opacity. A file that cannot be read
  // draws nothing.
  virtual void DrawImage(const std::string& path, const Rect& rect, bool scale, double alpha) = 0;
  // One line, vertically centred in a box of `line_height` (0: the whole
  // rect) that is itself centred in `rect`, cut with an ellipsis.
  virtual void DrawText(const std::string& text, const Rect& rect, const FontSpec& font,
                        Align align, int line_height, std::uint32_t argb) = 0;
};

}  // namespace zuv::skin

#endif  // SETUP_SKIN_PAINTER_H_
