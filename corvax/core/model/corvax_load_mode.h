#ifndef CORVAX_CORE_MODEL_CORVAX_LOAD_MODE_H_
#define CORVAX_CORE_MODEL_CORVAX_LOAD_MODE_H_

#include <cstdint>
#include <string>

#include "platform/vantry_export.h"

enum class CorvaxLoadMode : int32_t {
  Lock = 0,
  Update = 1,
  RealTimeUpdate = 2,
  FetchConfig = 3,
  Task = 4,
  Preload = 5,
};

// Text name used in keys and logs; unknown values read as "Lock".
VANTRY_API std::string corvaxLoadModeName(CorvaxLoadMode mode);

// Concurrent requests with equal keys share one running chain.
VANTRY_API std::string corvaxRequestKey(CorvaxLoadMode mode, const std::string& resId,
                                        const std::string& taskId);

#endif  // CORVAX_CORE_MODEL_CORVAX_LOAD_MODE_H_
