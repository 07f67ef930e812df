#ifndef SETUP_SKIN_CONTAINER_H_
#define SETUP_SKIN_CONTAINER_H_

#include <memory>
#include <string>
#include <vector>

#include "setup/skin/control.h"

namespace zuv::skin {

// Holds children; each visible child covers the whole area, or its fixed
// size from the top-left corner.
class Container : public Control {
 public:
  const char* type_name() const override { return "Container"; }

  void Add(std::unique_ptr<Control> child);
  const std::vector<std::unique_ptr<Control>>& children() const { return children_; }

  void SetPos(const Rect& rect) override;
  bool SetAttribute(const std::string& name, const std::string& value) override;
  Control* FindAt(int x, int y) override;
  Control* FindByName(const std::string& name) override;

 protected:
  void PaintContent(PaintContext* ctx) override;
  void PropagateOwner(ControlOwner* owner) override;

  // Children centred across the layout direction.
  bool center_children() const { return center_children_; }

 private:
  std::vector<std::unique_ptr<Control>> children_;
  bool center_children_ = false;
};

}  // namespace zuv::skin

#endif  // SETUP_SKIN_CONTAINER_H_
