/*
 * Button reads one extra attribute, normalimage, and paints that image beneath the label's
 * content, at 0.4 opacity when disabled.
 */
#include "setup/skin/button.h"

namespace zuv::skin {

bool Button::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "normalimage") return ParseImageSpec(value, &normal_image_);
  return Label::SetAttribute(name, value);
}

void Button::PaintContent(PaintContext* ctx) {
  if (!normal_image_.empty()) PaintImage(ctx, normal_image_, pos_, enabled() ? 1.0 : 0.4);
  Label::PaintContent(ctx);
}

}  // namespace zuv::skin
