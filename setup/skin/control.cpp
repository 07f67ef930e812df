/*
 * Implements the base control: setters store a value and tell the owner, SetAttribute fills fields
 * from skin text, and Paint draws background colour, background image and then subclass content
 * inside a clip that may be rounded. Setters that change geometry or visibility call NeedLayout,
 * the others Invalidate, and both do nothing without an owner. PaintImage and ScaleAlpha let
 * subclasses draw image specs at reduced opacity.
 */
#include "setup/skin/control.h"

#include <algorithm>

#include "setup/skin/paint_resources.h"

namespace zuv::skin {

std::uint32_t ScaleAlpha(std::uint32_t argb, double alpha) {
  // Only the alpha byte is scaled, with alpha clamped to 0..1 and truncated: 0xFF102030 at 0.4
  // gives 0x66102030, since 255 times 0.4 is 102.
  const auto scaled =
      static_cast<std::uint32_t>(((argb >> 24) & 0xFF) * std::clamp(alpha, 0.0, 1.0));
  return (scaled << 24) | (argb & 0xFFFFFFu);
}

void PaintImage(PaintContext* ctx, const ImageSpec& spec, const Rect& rect, double alpha) {
  // The colour fill goes underneath, so a spec with both shows the image over it.
  if (spec.has_color) ctx->painter->Fill(rect, ScaleAlpha(spec.color, alpha));
  // Without resources no file can be resolved; an empty path from ImagePath also skips the image.
  if (spec.file.empty() || ctx->resources == nullptr) return;
  if (rect.width() <= 0 || rect.height() <= 0) return;
  std::string path = ctx->resources->ImagePath(spec.file);
  if (!path.empty()) ctx->painter->DrawImage(path, rect, spec.scale, alpha);
}

void Control::SetFixedWidth(int width) {
  // Negative sizes clamp to 0, meaning flexible; an unchanged value requests no relayout.
  if (width < 0) width = 0;
  if (fixed_width_ == width) return;
  fixed_width_ = width;
  NeedLayout();
}

void Control::SetFixedHeight(int height) {
  if (height < 0) height = 0;
  if (fixed_height_ == height) return;
  fixed_height_ = height;
  NeedLayout();
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  NeedLayout();
}

void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Invalidate();
}

void Control::SetText(const std::string& text) {
  if (text_ == text) return;
  text_ = text;
  Invalidate();
}

void Control::SetTextColor(std::uint32_t argb) {
  text_color_ = argb;
  Invalidate();
}

void Control::SetBkImage(const std::string& spec) {
  ImageSpec parsed;
  // A spec that fails to parse keeps the old background, though a repaint is still requested.
  if (ParseImageSpec(spec, &parsed)) bk_image_ = parsed;
  Invalidate();
}

void Control::SetPos(const Rect& rect) {
  pos_ = rect;
}

bool Control::SetAttribute(const std::string& name, const std::string& value) {
  // Fields are written directly without NeedLayout or Invalidate, so changes made through here are
  // not announced to the owner.
  std::vector<int> numbers;
  if (name == "name") {
    name_ = value;
  } else if (name == "width") {
    if (!ParseIntList(value, 1, &numbers)) return false;
    fixed_width_ = std::max(0, numbers[0]);
  } else if (name == "height") {
    if (!ParseIntList(value, 1, &numbers)) return false;
    fixed_height_ = std::max(0, numbers[0]);
  } else if (name == "size") {
    if (!ParseIntList(value, 2, &numbers)) return false;
    fixed_width_ = std::max(0, numbers[0]);
    fixed_height_ = std::max(0, numbers[1]);
  } else if (name == "visible") {
    // A bad value returns false and leaves the field as it was, since ParseBool writes only on
    // success.
    return ParseBool(value, &visible_);
  } else if (name == "enabled") {
    return ParseBool(value, &enabled_);
  } else if (name == "text") {
    text_ = value;
  } else if (name == "textcolor") {
    return ParseColor(value, &text_color_);
  } else if (name == "font") {
    if (!ParseIntList(value, 1, &numbers)) return false;
    font_ = numbers[0];
  } else if (name == "align") {
    if (value == "center") {
      align_ = Align::kCenter;
    } else if (value == "right") {
      align_ = Align::kRight;
    } else if (value == "left") {
      align_ = Align::kLeft;
    } else {
      return false;
    }
  } else if (name == "lineheight") {
    if (!ParseIntList(value, 1, &numbers)) return false;
    line_height_ = std::max(0, numbers[0]);
  } else if (name == "tooltip") {
    tooltip_ = value;
  } else if (name == "bkcolor") {
    return ParseColor(value, &bk_color_);
  } else if (name == "bkimage") {
    return ParseImageSpec(value, &bk_image_);
  } else if (name == "borderround") {
    if (!ParseIntList(value, 2, &numbers)) return false;
    // Negative radii are stored; Paint rounds the clip only when both are positive.
    round_x_ = numbers[0];
    round_y_ = numbers[1];
  } else {
    // Unknown names return false too; subclasses check their own names first and fall back here.
    return false;
  }
  return true;
}

void Control::Paint(PaintContext* ctx) {
  // An invisible or zero-area control is skipped with everything it would paint, children
  // included.
  if (!visible_ || pos_.width() <= 0 || pos_.height() <= 0) return;
  Painter* painter = ctx->painter;
  // Save and Restore bracket the clip so it does not narrow siblings painted afterwards.
  painter->Save();
  painter->Clip(pos_, round_x_ > 0 && round_y_ > 0 ? round_x_ : 0,
                round_x_ > 0 && round_y_ > 0 ? round_y_ : 0);
  // An alpha byte of 0, as in the default, draws no fill.
  if ((bk_color_ >> 24) != 0) painter->Fill(pos_, bk_color_);
  if (!bk_image_.empty()) PaintImage(ctx, bk_image_, pos_);
  PaintContent(ctx);
  painter->Restore();
}

void Control::PaintContent(PaintContext* ctx) {
  if (!text_.empty()) PaintText(ctx, pos_);
}

void Control::PaintText(PaintContext* ctx, const Rect& rect) const {
  if (text_.empty() || ctx->resources == nullptr) return;
  // Text is drawn opaque: the colour's alpha byte only matters for fills.
  ctx->painter->DrawText(text_, rect, ctx->resources->Font(font_), align_, line_height_,
                         text_color_ | 0xFF000000u);
}

Control* Control::FindAt(int x, int y) {
  // A plain control has no children, so it is itself the deepest hit.
  if (!visible_ || !pos_.Contains(x, y)) return nullptr;
  return this;
}

Control* Control::FindByName(const std::string& name) {
  return name_ == name ? this : nullptr;
}

void Control::SetOwner(ControlOwner* owner) {
  PropagateOwner(owner);
}

void Control::Invalidate() {
  if (owner_ != nullptr) owner_->Invalidate();
}

void Control::NeedLayout() {
  if (owner_ != nullptr) owner_->NeedLayout();
}

}  // namespace zuv::skin
