/*
 * Builds the two errors that end an otherwise unanswered request: a failed step with its
 * description appended, and an unavailable hub.
 */
#ifndef CORVAX_CORE_LOAD_MANAGER_CORVAX_LOAD_ERRORS_H_
#define CORVAX_CORE_LOAD_MANAGER_CORVAX_LOAD_ERRORS_H_

#include <string>

#include "corvax/core/model/corvax_error.h"
#include "corvax/core/model/corvax_error_code.h"

// Ends for requests that would otherwise never complete.
inline CorvaxErrorPtr corvaxStepFailedError(const std::string& what) {
  // The message is a fixed prefix followed by what.
  return CorvaxError::errorWithCode(kCorvaxErrorStepFailed, "处理步骤异常: " + what);
}

inline CorvaxErrorPtr corvaxHubUnavailableError() {
  return CorvaxError::errorWithCode(kCorvaxErrorHubUnavailable, "资源中心已销毁");
}

#endif  // CORVAX_CORE_LOAD_MANAGER_CORVAX_LOAD_ERRORS_H_
