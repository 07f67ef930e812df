#ifndef ZENDRA_CORE_NETWORK_RESULT_H_
#define ZENDRA_CORE_NETWORK_RESULT_H_

#include <cstdint>
#include <string>

#include "zendra/core/request_failure.h"

namespace zendra {

// Outcome of a failed exchange with the configuration server.
struct NetworkResult {
  // 200 for a transport failure or an HTTP status other than 200.
  int32_t error_code = 0;
  // Empty from the built-in transport.
  std::string error_message;
  // What went wrong, for the application; the built-in transport fills it.
  RequestFailure failure;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_NETWORK_RESULT_H_
