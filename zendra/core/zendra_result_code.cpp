/*
 * Gives each result code its fixed English name for logs and comparisons.
 */
#include "zendra/core/zendra_result_code.h"

namespace zendra {

// Any number other than the ten listed, negatives included, falls to "unknown": 300 is "unknown",
// while 301 is "storage failure".
const char* ZendraResultCodeName(int32_t code) {
  switch (code) {
    case kZendraOk:
      return "ok";
    case kZendraEnvironmentChanged:
      return "environment changed";
    case kZendraUserChanged:
      return "user changed";
    case kZendraNotFound:
      return "not found";
    case kZendraClientStopped:
      return "client stopped";
    case kZendraNetworkFailure:
      return "network failure";
    case kZendraEmptyAnswer:
      return "empty answer";
    case kZendraUndecodableAnswer:
      return "undecodable answer";
    case kZendraStorageFailure:
      return "storage failure";
    case kZendraKeyNotEncrypted:
      return "key not encrypted";
    default:
      return "unknown";
  }
}

}  // namespace zendra
