#ifndef ZENDRA_CORE_INTERNAL_NET_I_REQUEST_RESULT_LISTENER_H_
#define ZENDRA_CORE_INTERNAL_NET_I_REQUEST_RESULT_LISTENER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "zendra/core/zendra_data.h"

namespace zendra {

// Hears how one request ended: exactly one of the two calls.
class IRequestResultListener {
 public:
  virtual ~IRequestResultListener() = default;
  virtual void OnSuccess(int32_t interval, std::vector<std::shared_ptr<ZendraData>> values) = 0;
  virtual void OnFail(int32_t code) = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_I_REQUEST_RESULT_LISTENER_H_
