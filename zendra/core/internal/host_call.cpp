/*
 * Receives the faults that CallHost catches and writes them to the error log.
 */
#include "zendra/core/internal/host_call.h"

#include "zendra/core/zendra_log.h"

namespace zendra {

void ReportHostFault(const char* what, const char* error) {
  ZD_LOG_ERROR("HostCall", "Host call %s threw: %s", what, error);
}

}  // namespace zendra
