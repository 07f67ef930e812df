#include "zendra/core/internal/request_failure_scope.h"

#include "zendra/core/zendra_result_code.h"

namespace zendra {
namespace {

// Result callbacks run on the thread that ends their request, so a pointer
// per thread to the cause in force is all a callback needs to find it.
thread_local const RequestFailure* current_failure = nullptr;

}  // namespace

const RequestFailure* InForceRequestFailure() {
  return current_failure;
}

RequestFailure CurrentRequestFailure() {
  return current_failure != nullptr ? *current_failure : RequestFailure();
}

ScopedRequestFailure::ScopedRequestFailure(const RequestFailure& failure)
    : outer_(current_failure) {
  current_failure = &failure;
}

ScopedRequestFailure::~ScopedRequestFailure() {
  current_failure = outer_;
}

RequestFailure FailureForCode(int32_t code) {
  RequestFailure failure;
  switch (code) {
    case kZendraOk:
      return failure;
    case kZendraEnvironmentChanged:
    case kZendraUserChanged:
    case kZendraClientStopped:
      failure.kind = FailureKind::kStopped;
      break;
    case kZendraEmptyAnswer:
    case kZendraUndecodableAnswer:
      failure.kind = FailureKind::kDecode;
      break;
    default:
      failure.kind = FailureKind::kOther;
      break;
  }
  failure.text = ZendraResultCodeName(code);
  return failure;
}

}  // namespace zendra
