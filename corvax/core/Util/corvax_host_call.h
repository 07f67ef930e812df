#ifndef CORVAX_CORE_UTIL_CORVAX_HOST_CALL_H_
#define CORVAX_CORE_UTIL_CORVAX_HOST_CALL_H_

#include <utility>

#include "platform/host_call.h"

// Logs at Error "Host call <what> threw: <text>" to the hub's logger.
void corvaxReportHostFault(const char* what, const char* error);

// Every call into the host's code (completions, progress, refresh listeners)
// goes through here; see platform/host_call.h. False when it threw.
template <typename Call>
bool corvaxCallHost(const char* what, Call&& call) {
  return platform::callHost(&corvaxReportHostFault, what, std::forward<Call>(call));
}

#endif  // CORVAX_CORE_UTIL_CORVAX_HOST_CALL_H_
