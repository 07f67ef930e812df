#ifndef SETUP_SKIN_BUTTON_H_
#define SETUP_SKIN_BUTTON_H_

#include <string>

#include "setup/skin/label.h"

namespace zuv::skin {

// A label that answers clicks and shows an image; a disabled button is drawn
// faded and sends nothing.
class Button : public Label {
 public:
  const char* type_name() const override { return "Button"; }
  bool clickable() const override { return true; }
  bool SetAttribute(const std::string& name, const std::string& value) override;
  const ImageSpec& normal_image() const { return normal_image_; }

 protected:
  void PaintContent(PaintContext* ctx) override;

 private:
  ImageSpec normal_image_;
};

}  // namespace zuv::skin

#endif  // SETUP_SKIN_BUTTON_H_
