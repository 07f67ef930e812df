#include "setup/skin/box_layout.h"

#include <algorithm>

namespace zuv::skin {

void BoxLayout::SetPos(const Rect& rect) {
  // Children are placed below, not the container's way.
  pos_ = rect;
  const int extent = vertical_ ? rect.height() : rect.width();
  const int across = vertical_ ? rect.width() : rect.height();
  int fixed_total = 0;
  int flexible = 0;
  for (const auto& child : children()) {
    if (!child->visible()) continue;
    int size = vertical_ ? child->fixed_height() : child->fixed_width();
    if (size > 0) {
      fixed_total += size;
    } else {
      ++flexible;
    }
  }
  int spare = std::max(0, extent - fixed_total);
  int share = flexible > 0 ? spare / flexible : 0;
  // The first flexible children absorb the rounding remainder, one pixel
  // each, so that a centred child sits exactly in the middle where it can.
  int remainder = flexible > 0 ? spare - share * flexible : 0;
  int cursor = vertical_ ? rect.top : rect.left;
  for (const auto& child : children()) {
    if (!child->visible()) continue;
    int size = vertical_ ? child->fixed_height() : child->fixed_width();
    if (size <= 0) {
      size = share;
      if (remainder > 0) {
        ++size;
        --remainder;
      }
    }
    int cross = vertical_ ? child->fixed_width() : child->fixed_height();
    int offset = 0;
    if (cross <= 0 || cross > across) {
      cross = across;
    } else if (center_children()) {
      offset = (across - cross) / 2;
    }
    Rect r;
    if (vertical_) {
      r = Rect{rect.left + offset, cursor, rect.left + offset + cross, cursor + size};
    } else {
      r = Rect{cursor, rect.top + offset, cursor + size, rect.top + offset + cross};
    }
    child->SetPos(r);
    cursor += size;
  }
}

}  // namespace zuv::skin
