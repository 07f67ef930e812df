// The one way into the host's code: result callbacks, listeners, load
// completions and progress, log sinks and injected services are all called
// through callHost, so what they throw stops there. A throw that crossed into
// the library would skip the bookkeeping after the call (a request left
// running, a second completion from an outer handler, Destroy unwinding with
// requests still queued); caught here, the library goes on as if the call
// had returned.
#ifndef PLATFORM_HOST_CALL_H_
#define PLATFORM_HOST_CALL_H_

#include <exception>
#include <utility>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace platform {

// Tells the library's own log what a host call threw; `what` names the call.
// It may throw itself (it usually ends in the host's log sink): the line then
// goes to standard error instead.
using HostFaultReport = void (*)(const char* what, const char* error);

void reportHostFault(HostFaultReport report, const char* what, const char* error);

// Writes to standard error: the report for a failing log sink, which cannot
// be told of its own failure.
void reportHostFaultToStandardError(const char* what, const char* error);

// Runs `call`; false when it threw, after the throw was reported.
template <typename Call>
bool callHost(HostFaultReport report, const char* what, Call&& call) {
  try {
    std::forward<Call>(call)();
    return true;
#if defined(__GLIBCXX__)
  } catch (abi::__forced_unwind&) {
    // A thread being cancelled must go on unwinding.
    throw;
#endif
  } catch (const std::exception& e) {
    reportHostFault(report, what, e.what());
  } catch (...) {
    reportHostFault(report, what, "an exception of unknown type");
  }
  return false;
}

}  // namespace platform

#endif  // PLATFORM_HOST_CALL_H_
