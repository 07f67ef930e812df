#ifndef CORVAX_CORE_MODEL_CORVAX_SUB_RES_MODEL_H_
#define CORVAX_CORE_MODEL_CORVAX_SUB_RES_MODEL_H_

#include <string>
#include <utility>

#include "corvax/core/model/corvax_model.h"
#include "platform/vantry_export.h"

// One named file of a big resource; only its path is known.
class VANTRY_API CorvaxSubResModel : public CorvaxModel {
 public:
  CorvaxSubResModel() = default;
  explicit CorvaxSubResModel(std::string path) : path_(std::move(path)) {}

  std::string getLocalPath() const override { return path_; }

 private:
  std::string path_;
};

#endif  // CORVAX_CORE_MODEL_CORVAX_SUB_RES_MODEL_H_
