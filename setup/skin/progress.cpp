/*
 * Progress is a Label that fills part of its rectangle in proportion to the value, with an image
 * or a colour, then draws the label text over it.
 */
#include "setup/skin/progress.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zuv::skin {

bool Progress::SetAttribute(const std::string& name, const std::string& value) {
  std::vector<int> numbers;
  if (name == "min" || name == "max" || name == "value") {
    // min, max and value each take exactly one integer.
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
  // An unchanged value skips the repaint.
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
  // A spec that does not parse leaves the previous image in place.
  if (ParseImageSpec(spec, &parsed)) fore_image_ = parsed;
  Invalidate();
}

void Progress::PaintContent(PaintContext* ctx) {
  // An empty or inverted range draws nothing, not even the text.
  if (max_ <= min_) return;
  // Out-of-range values are clamped; e.g. min 0, max 100, value 25 on a bar 200 wide gives
  // fill.right = left + 50.
  double fraction = static_cast<double>(std::clamp(value_, min_, max_) - min_) / (max_ - min_);
  Rect fill = pos_;
  if (horizontal_) {
    fill.right = pos_.left + static_cast<int>(std::lround(pos_.width() * fraction));
  } else {
    // Vertical bars grow upward from the bottom edge.
    fill.top = pos_.bottom - static_cast<int>(std::lround(pos_.height() * fraction));
  }
  if (fill.width() <= 0 || fill.height() <= 0) return;
  if (!fore_image_.empty()) {
    ctx->painter->Save();
    ctx->painter->Clip(fill, 0, 0);
    PaintImage(ctx, fore_image_, stretch_fore_ ? fill : pos_);
    ctx->painter->Restore();
  } else if ((fore_color_ >> 24) != 0) {
    ctx->painter->Fill(fill, fore_color_);
  }
  Label::PaintContent(ctx);
}

}  // namespace zuv::skin
