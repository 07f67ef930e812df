/*
 * Logs which host call threw and the error text it gave.
 */
#include "corvax/core/Util/corvax_host_call.h"

#include <string>

#include "corvax/core/log/corvax_log.h"

void corvaxReportHostFault(const char* what, const char* error) {
  CORVAX_LOG_ERROR(std::string("Host call ") + what + " threw: " + error);
}
