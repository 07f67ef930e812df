/*
 * Gives a control owned children: adding one links its parent and owner and requests a layout,
 * while painting, hit-testing, name lookup and owner changes recurse through them.
 */
#include "setup/skin/container.h"

namespace zuv::skin {

void Container::Add(std::unique_ptr<Control> child) {
  child->parent_ = this;
  // The child's whole subtree takes this container's owner, so its Invalidate and NeedLayout calls
  // reach the same window.
  child->PropagateOwner(owner_);
  children_.push_back(std::move(child));
  NeedLayout();
}

void Container::SetPos(const Rect& rect) {
  Control::SetPos(rect);
  for (auto& child : children_) {
    if (!child->visible()) continue;
    Rect r = rect;
    // A fixed size is measured from the top-left and is not clamped, so it may extend past the
    // container; zero takes the full extent.
    if (child->fixed_width() > 0) r.right = r.left + child->fixed_width();
    if (child->fixed_height() > 0) r.bottom = r.top + child->fixed_height();
    child->SetPos(r);
  }
}

bool Container::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "childalign" || name == "childvalign") {
    center_children_ = value == "center" || value == "vcenter";
    // Values other than center, vcenter, left or top clear centring and return false.
    return center_children_ || value == "left" || value == "top";
  }
  return Control::SetAttribute(name, value);
}

Control* Container::FindAt(int x, int y) {
  if (!visible() || !pos_.Contains(x, y)) return nullptr;
  // Searched last to first because later children paint on top; the container is the hit only if
  // no child claims the point.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (Control* hit = (*it)->FindAt(x, y)) return hit;
  }
  return this;
}

Control* Container::FindByName(const std::string& name) {
  if (this->name() == name) return this;
  for (auto& child : children_) {
    if (Control* found = child->FindByName(name)) return found;
  }
  return nullptr;
}

void Container::PaintContent(PaintContext* ctx) {
  Control::PaintContent(ctx);
  for (auto& child : children_) child->Paint(ctx);
}

void Container::PropagateOwner(ControlOwner* owner) {
  owner_ = owner;
  for (auto& child : children_) child->PropagateOwner(owner);
}

}  // namespace zuv::skin
