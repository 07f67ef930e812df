#ifndef ZENDRA_CORE_ZENDRA_RESULT_CODE_H_
#define ZENDRA_CORE_ZENDRA_RESULT_CODE_H_

#include <cstdint>

#include "platform/vantry_export.h"

namespace zendra {

// The codes the client's callbacks receive (request results, queries,
// switches). 0 is success; the numbers are stable and are the same as the
// ZD_RESULT_* constants of the flat interface.
enum ZendraResultCode : int32_t {
  kZendraOk = 0,
  // The request was made for another logical or host environment than the
  // current one (a switch came in between).
  kZendraEnvironmentChanged = 102,
  // The request was made for another user than the current one.
  kZendraUserChanged = 103,
  // A query found no value for the key.
  kZendraNotFound = 104,
  // The client was not running: not initialised, or destroyed while the
  // request waited. Refused requests end with it at once.
  kZendraClientStopped = 105,
  // The transfer failed, the server answered an HTTP status other than 200
  // or a non-zero "ret_code".
  kZendraNetworkFailure = 200,
  // The answer was empty, or the request had no key.
  kZendraEmptyAnswer = 201,
  // The answer could not be parsed, decoded or decrypted.
  kZendraUndecodableAnswer = 202,
  // The store of the configuration space could not be opened.
  kZendraStorageFailure = 301,
  // The request's key could not be encrypted with the server's public key.
  kZendraKeyNotEncrypted = 400,
};

// A short stable English name for `code` ("user changed", "network
// failure", ...), or "unknown" for a number the client does not use. The
// text never changes between releases, so a program may log or compare it.
VANTRY_API const char* ZendraResultCodeName(int32_t code);

}  // namespace zendra

#endif  // ZENDRA_CORE_ZENDRA_RESULT_CODE_H_
