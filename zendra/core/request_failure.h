#ifndef ZENDRA_CORE_REQUEST_FAILURE_H_
#define ZENDRA_CORE_REQUEST_FAILURE_H_

#include <cstdint>
#include <string>

#include "platform/vantry_export.h"

namespace zendra {

// Why a configuration request failed, beside its result code. The values are
// stable; the flat interface uses the same numbers (ZD_FAILURE_*).
enum class FailureKind : int32_t {
  kNone = 0,
  // The TLS handshake failed or the server's certificate was not trusted.
  kTls = 1,
  // No connection: refused, unreachable, name not resolved, or broken.
  kConnect = 2,
  // The server did not answer within a time limit.
  kTimeout = 3,
  // The server answered with an HTTP status other than 200 (detail: status).
  kHttpStatus = 4,
  // The server answered with a non-zero ret_code (detail: the code).
  kServerCode = 5,
  // The answer could not be read (not the expected envelope or document).
  kDecode = 6,
  // The answer could not be decrypted with the request's key.
  kDecrypt = 7,
  // The request was stopped: a user or environment switch, Destroy, exit.
  kStopped = 8,
  // The answer was larger than the server profile allows.
  kTooLarge = 9,
  // Anything else (no thread, no key, nothing to send).
  kOther = 10,
};

struct RequestFailure {
  FailureKind kind = FailureKind::kNone;
  // The HTTP status for kHttpStatus, the server's ret_code for kServerCode,
  // else 0.
  int32_t detail = 0;
  // A short English text for people, not for matching.
  std::string text;
};

// The stable name of a kind: "none", "tls", "connect", "timeout",
// "http_status", "server_code", "decode", "decrypt", "stopped", "too_large",
// "other"; "unknown" for any other value.
VANTRY_API const char* FailureKindName(FailureKind kind);

// Inside a request's result callback: why that request failed. Kind kNone
// after a success and outside a result callback; each thread sees only the
// request whose callback it runs, so concurrent requests never mix causes.
VANTRY_API RequestFailure CurrentRequestFailure();

}  // namespace zendra

#endif  // ZENDRA_CORE_REQUEST_FAILURE_H_
