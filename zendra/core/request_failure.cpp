/*
 * Maps each FailureKind to its stable lowercase name.
 */
#include "zendra/core/request_failure.h"

namespace zendra {

const char* FailureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kNone:
      return "none";
    case FailureKind::kTls:
      return "tls";
    case FailureKind::kConnect:
      return "connect";
    case FailureKind::kTimeout:
      return "timeout";
    case FailureKind::kHttpStatus:
      return "http_status";
    case FailureKind::kServerCode:
      return "server_code";
    case FailureKind::kDecode:
      return "decode";
    case FailureKind::kDecrypt:
      return "decrypt";
    case FailureKind::kStopped:
      return "stopped";
    case FailureKind::kTooLarge:
      return "too_large";
    case FailureKind::kOther:
      return "other";
  }
  // Reached only for a value outside the enum, e.g. static_cast<FailureKind>(42), because the
  // switch returns for every named kind.
  return "unknown";
}

}  // namespace zendra
