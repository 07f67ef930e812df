#ifndef SETUP_SKIN_BOX_LAYOUT_H_
#define SETUP_SKIN_BOX_LAYOUT_H_

#include "setup/skin/container.h"

namespace zuv::skin {

// Places visible children one after the other, vertically or horizontally.
// Fixed sizes are taken first; the rest is shared among the flexible
// children. Across the direction a child takes its fixed size, at the start
// or centred, or else the whole extent.
class BoxLayout : public Container {
 public:
  explicit BoxLayout(bool vertical) : vertical_(vertical) {}
  const char* type_name() const override {
    return vertical_ ? "VerticalLayout" : "HorizontalLayout";
  }
  void SetPos(const Rect& rect) override;

 private:
  bool vertical_;
};

}  // namespace zuv::skin

#endif  // SETUP_SKIN_BOX_LAYOUT_H_
