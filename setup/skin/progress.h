#ifndef SETUP_SKIN_PROGRESS_H_
#define SETUP_SKIN_PROGRESS_H_

#include <cstdint>
#include <string>

#include "setup/skin/label.h"

namespace zuv::skin {

// A bar filled in proportion to its value between min and max.
class Progress : public Label {
 public:
  const char* type_name() const override { return "Progress"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;

  int value() const { return value_; }
  void SetValue(int value);
  bool horizontal() const { return horizontal_; }
  void SetHorizontal(bool horizontal);
  // The fill: a colour ("color='#AARRGGBB'") or an image, stretched.
  void SetForeImage(const std::string& spec);
  const ImageSpec& fore_image() const { return fore_image_; }

 protected:
  void PaintContent(PaintContext* ctx) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  bool horizontal_ = true;
  // Stretched: the image is squeezed into the filled part; otherwise it is
  // laid over the whole bar and only the filled part shows.
  bool stretch_fore_ = true;
  std::uint32_t fore_color_ = 0;
  ImageSpec fore_image_;
};

}  // namespace zuv::skin

#endif  // SETUP_SKIN_PROGRESS_H_
