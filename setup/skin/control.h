#ifndef SETUP_SKIN_CONTROL_H_
#define SETUP_SKIN_CONTROL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "setup/skin/attribute_parser.h"
#include "setup/skin/painter.h"
#include "setup/skin/rect.h"

namespace zuv::skin {

class PaintResources;

struct PaintContext {
  Painter* painter = nullptr;
  PaintResources* resources = nullptr;
};

// Told when a control needs painting or its tree needs a new layout.
class ControlOwner {
 public:
  virtual ~ControlOwner() = default;
  virtual void Invalidate() = 0;
  virtual void NeedLayout() = 0;
};

// The base of every control: a named rectangle with an optional fixed size,
// background, text and tooltip. Containers hold children and place them.
class Control {
 public:
  Control() = default;
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  virtual const char* type_name() const { return "Control"; }

  const std::string& name() const { return name_; }
  void set_name(const std::string& name) { name_ = name; }

  // 0 means "take a share of what the parent has left".
  int fixed_width() const { return fixed_width_; }
  int fixed_height() const { return fixed_height_; }
  void SetFixedWidth(int width);
  void SetFixedHeight(int height);

  bool visible() const { return visible_; }
  void SetVisible(bool visible);
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  const std::string& text() const { return text_; }
  void SetText(const std::string& text);
  std::uint32_t text_color() const { return text_color_; }
  void SetTextColor(std::uint32_t argb);
  int font() const { return font_; }
  const std::string& tooltip() const { return tooltip_; }
  void SetBkImage(const std::string& spec);
  const ImageSpec& bk_image() const { return bk_image_; }
  std::uint32_t bk_color() const { return bk_color_; }

  const Rect& pos() const { return pos_; }
  virtual void SetPos(const Rect& rect);

  Control* parent() const { return parent_; }
  // Controls that answer a click with a notification.
  virtual bool clickable() const { return false; }

  // Unknown names are ignored by the caller; false also for bad values.
  virtual bool SetAttribute(const std::string& name, const std::string& value);

  virtual void Paint(PaintContext* ctx);
  // The deepest visible control under the point.
  virtual Control* FindAt(int x, int y);
  virtual Control* FindByName(const std::string& name);

  void SetOwner(ControlOwner* owner);

 protected:
  friend class Container;
  virtual void PaintContent(PaintContext* ctx);
  virtual void PropagateOwner(ControlOwner* owner) { owner_ = owner; }
  void PaintText(PaintContext* ctx, const Rect& rect) const;
  void Invalidate();
  void NeedLayout();

  ControlOwner* owner_ = nullptr;
  Control* parent_ = nullptr;
  Rect pos_;

 private:
  std::string name_;
  int fixed_width_ = 0;
  int fixed_height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  std::string text_;
  std::uint32_t text_color_ = 0xFF000000u;
  int font_ = -1;
  Align align_ = Align::kLeft;
  int line_height_ = 0;
  std::string tooltip_;
  std::uint32_t bk_color_ = 0;
  ImageSpec bk_image_;
  int round_x_ = 0;
  int round_y_ = 0;
};

// A colour fill and an image file, as an image attribute names them, with
// `alpha` (0 to 1) as their opacity.
void PaintImage(PaintContext* ctx, const ImageSpec& spec, const Rect& rect, double alpha = 1.0);
// `argb` with its alpha byte scaled by `alpha`.
std::uint32_t ScaleAlpha(std::uint32_t argb, double alpha);

}  // namespace zuv::skin

#endif  // SETUP_SKIN_CONTROL_H_
