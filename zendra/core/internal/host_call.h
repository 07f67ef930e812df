#ifndef ZENDRA_CORE_INTERNAL_HOST_CALL_H_
#define ZENDRA_CORE_INTERNAL_HOST_CALL_H_

#include <utility>

#include "platform/host_call.h"

namespace zendra {

// Logs at ERROR "Host call <what> threw: <text>".
void ReportHostFault(const char* what, const char* error);

// Every call into the host's code (callbacks, listeners, injected services)
// goes through here; see platform/host_call.h. False when it threw.
template <typename Call>
bool CallHost(const char* what, Call&& call) {
  return platform::callHost(&ReportHostFault, what, std::forward<Call>(call));
}

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_HOST_CALL_H_
