#ifndef CORVAX_CORE_MODEL_CORVAX_EXTRA_PARAM_H_
#define CORVAX_CORE_MODEL_CORVAX_EXTRA_PARAM_H_

#include <string>

// Carried with the application identity for the host; the hub never reads it.
struct CorvaxExtraParam {
  std::string value;
};

#endif  // CORVAX_CORE_MODEL_CORVAX_EXTRA_PARAM_H_
