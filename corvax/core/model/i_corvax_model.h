/*
 * Declares the two path getters that CorvaxModel implements. The virtual destructor lets a model
 * be deleted through this interface.
 */
#ifndef CORVAX_CORE_MODEL_I_CORVAX_MODEL_H_
#define CORVAX_CORE_MODEL_I_CORVAX_MODEL_H_

#include <string>

#include "platform/vantry_export.h"

class VANTRY_API ICorvaxModel {
 public:
  virtual std::string getLocalPath() const = 0;
  virtual std::string getSourceLocalPath() const = 0;
  virtual ~ICorvaxModel() = default;
};

#endif  // CORVAX_CORE_MODEL_I_CORVAX_MODEL_H_
