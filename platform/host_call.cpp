/*
 * Passes a host-call fault to the given report, falling back to standard error when there is none
 * or when the report itself throws.
 */
#include "platform/host_call.h"

#include <cstdio>

namespace platform {

void reportHostFaultToStandardError(const char* what, const char* error) {
  std::fprintf(stderr, "Host call %s threw: %s\n", what, error);
}

void reportHostFault(HostFaultReport report, const char* what, const char* error) {
  if (report == nullptr) report = reportHostFaultToStandardError;
  try {
    report(what, error);
  } catch (...) {
    reportHostFaultToStandardError(what, error);
  }
}

}  // namespace platform
