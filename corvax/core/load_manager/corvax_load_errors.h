#ifndef CORVAX_CORE_LOAD_MANAGER_CORVAX_LOAD_ERRORS_H_
#define CORVAX_CORE_LOAD_MANAGER_CORVAX_LOAD_ERRORS_H_

#include <string>

#include "corvax/core/model/corvax_error.h"

// Ends for requests that would otherwise never complete.
constexpr int32_t kCorvaxStepFailedCode = 1010;
constexpr int32_t kCorvaxHubUnavailableCode = 1011;

inline CorvaxErrorPtr corvaxStepFailedError(const std::string& what) {
  return CorvaxError::errorWithCode(kCorvaxStepFailedCode, "处理步骤异常: " + what);
}

inline CorvaxErrorPtr corvaxHubUnavailableError() {
  return CorvaxError::errorWithCode(kCorvaxHubUnavailableCode, "资源中心已销毁");
}

#endif  // CORVAX_CORE_LOAD_MANAGER_CORVAX_LOAD_ERRORS_H_
