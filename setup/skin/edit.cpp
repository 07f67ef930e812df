/*
 * Adds a readonly attribute and paints only the text, inset 4 pixels on each side, instead of the
 * label's content.
 */
#include "setup/skin/edit.h"

namespace zuv::skin {

bool Edit::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "readonly") return ParseBool(value, &read_only_);
  return Label::SetAttribute(name, value);
}

void Edit::PaintContent(PaintContext* ctx) {
  Rect inner = pos_;
  inner.left += 4;
  inner.right -= 4;
  PaintText(ctx, inner);
}

}  // namespace zuv::skin
