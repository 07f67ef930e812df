#ifndef CORVAX_CORE_MODEL_CORVAX_TARGET_H_
#define CORVAX_CORE_MODEL_CORVAX_TARGET_H_

#include <cstdint>
#include <string>

// 1 is "app"; every other value reads as "common".
enum CorvaxTarget : int32_t {
  CorvaxTargetCommon = 0,
  CorvaxTargetApp = 1,
};

inline std::string corvaxTargetName(CorvaxTarget target) {
  return target == CorvaxTargetApp ? "app" : "common";
}

#endif  // CORVAX_CORE_MODEL_CORVAX_TARGET_H_
