/*
 * Lists the states of a resource's local copy with fixed numbers. corvaxLocalResStatusName names
 * them.
 */
#ifndef CORVAX_CORE_MODEL_CORVAX_LOCAL_RES_STATUS_H_
#define CORVAX_CORE_MODEL_CORVAX_LOCAL_RES_STATUS_H_

#include <cstdint>

enum class CorvaxLocalResStatus : int32_t {
  statusLatest = 0,
  statusNotDownloaded = 1,
  statusOutdated = 2,
  statusUnavailable = 3,
  statusFileInvalid = 4,
  statusUnknown = 5,
  statusLocalOnly = 6,
};

#endif  // CORVAX_CORE_MODEL_CORVAX_LOCAL_RES_STATUS_H_
