#ifndef SETUP_SKIN_LABEL_H_
#define SETUP_SKIN_LABEL_H_

#include "setup/skin/control.h"

namespace zuv::skin {

// A single line of text in the control's font, colour and alignment.
class Label : public Control {
 public:
  const char* type_name() const override { return "Label"; }
};

}  // namespace zuv::skin

#endif  // SETUP_SKIN_LABEL_H_
