#include "setup/skin/progress.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zuv::skin {

bool Progress::SetAttribute(const std::string& name, const std::string& value) {
  std::vector<int> numbers;
  if (name == "min" || name == "max" || name == "value") {
    if (!ParseIntList(value, 1, &numbers)) return false;
    (name == "min" ? min_ : name == "max" ? max_ : value_) = numbers[0];
    return true;
  }
  if (name == "hor") return ParseBool(value, &horizontal_);
  if (name == "stretchfore") return ParseBool(value, &stretch_fore_);
  if (name == "forecolor") return ParseColor(value, &fore_color_);
  if (name == "foreimage") return ParseImageSpec(value, &fore_image_);
  return Label::SetAttribute(name, value);
}

void Progress::SetValue(int value) {
  if (value_ == value) return;
  value_ = value;
  Invalidate();
}

void Progress::SetHorizontal(bool horizontal) {
  horizontal_ = horizontal;
  Invalidate();
}

void Progress::SetForeImage(const std::string& spec) {
  ImageSpec parsed;
  if (ParseImageSpec(spec, &parsed)) fore_image_ = parsed;
  Invalidate();
}

void Progress::PaintContent(PaintContext* ctx) {
  if (max_ <= min_) return;
  double fraction = static_cast<double>(std::clamp(value_, min_, max_) - min_) / (max_ - min_);
  Rect fill = pos_;
  if (horizontal_) {
    fill.right = pos_.left + static_cast<int>(std::lround(pos_.width() * fraction));
  } else {
    fill.top = pos_.bottom - static_cast<int>(std::lround(pos_.height() * fraction));
  }
  if (fill.width() <= 0 || fill.height() <= 0) return;
  if (!fore_image_.empty()) {
    cairo_save(ctx->cr);
    cairo_rectangle(ctx->cr, fill.left, fill.top, fill.width(), fill.height());
    cairo_clip(ctx->cr);
    PaintImage(ctx, fore_image_, stretch_fore_ ? fill : pos_, 1.0);
    cairo_restore(ctx->cr);
  } else if ((fore_color_ >> 24) != 0) {
    SetSourceArgb(ctx->cr, fore_color_);
    cairo_rectangle(ctx->cr, fill.left, fill.top, fill.width(), fill.height());
    cairo_fill(ctx->cr);
  }
  Label::PaintContent(ctx);
}

}  // namespace zuv::skin
