#ifndef ZENDRA_CORE_INTERNAL_REQUEST_FAILURE_SCOPE_H_
#define ZENDRA_CORE_INTERNAL_REQUEST_FAILURE_SCOPE_H_

#include <cstdint>

#include "zendra/core/request_failure.h"

namespace zendra {

// The library's side: the cause a request's result callback sees while this
// lives on the thread. Scopes nest; the outer cause comes back afterwards.
class ScopedRequestFailure {
 public:
  explicit ScopedRequestFailure(const RequestFailure& failure);
  ~ScopedRequestFailure();
  ScopedRequestFailure(const ScopedRequestFailure&) = delete;
  ScopedRequestFailure& operator=(const ScopedRequestFailure&) = delete;

 private:
  const RequestFailure* outer_;
};

// The cause in force on this thread, or null; it lives as long as its scope.
const RequestFailure* InForceRequestFailure();

// The cause of a request that ended with `code` without a more precise one
// (a switch, Destroy, an empty or unreadable answer, an unusable key).
RequestFailure FailureForCode(int32_t code);

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_REQUEST_FAILURE_SCOPE_H_
