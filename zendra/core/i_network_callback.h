#ifndef ZENDRA_CORE_I_NETWORK_CALLBACK_H_
#define ZENDRA_CORE_I_NETWORK_CALLBACK_H_

#include <string>

#include "platform/vantry_export.h"
#include "zendra/core/network_result.h"

namespace zendra {

// Hears how one exchange ended, on whatever thread finished it.
class VANTRY_API INetworkCallback {
 public:
  virtual ~INetworkCallback() = default;
  // data: the answer body; aes_key: the key given with the request.
  virtual void OnSuccess(std::string data, std::string aes_key) = 0;
  // result.error_code is never 0.
  virtual void OnFail(NetworkResult result) = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_I_NETWORK_CALLBACK_H_
