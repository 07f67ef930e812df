#ifndef SETUP_SKIN_EDIT_H_
#define SETUP_SKIN_EDIT_H_

#include <string>

#include "setup/skin/label.h"

namespace zuv::skin {

// A one-line text field. Only the read-only kind is needed: it shows its
// text with a small inner margin.
class Edit : public Label {
 public:
  const char* type_name() const override { return "Edit"; }
  bool read_only() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  bool SetAttribute(const std::string& name, const std::string& value) override;

 protected:
  void PaintContent(PaintContext* ctx) override;

 private:
  bool read_only_ = false;
};

}  // namespace zuv::skin

#endif  // SETUP_SKIN_EDIT_H_
