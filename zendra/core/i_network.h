#ifndef ZENDRA_CORE_I_NETWORK_H_
#define ZENDRA_CORE_I_NETWORK_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/vantry_export.h"
#include "zendra/core/i_network_callback.h"

namespace zendra {

// Carries payloads to the configuration server. Each Request/ReportRequest
// ends in exactly one callback, unless the callback has expired by then.
class VANTRY_API INetwork {
 public:
  using StringMap = std::map<std::string, std::string>;

  virtual ~INetwork() = default;
  virtual void Request(int32_t host_environment, int32_t flag, const StringMap& headers,
                       const StringMap& params, const std::string& payload,
                       const std::string& aes_key, std::weak_ptr<INetworkCallback> callback) = 0;
  virtual void ReportRequest(int32_t host_environment, int32_t flag, const StringMap& headers,
                             const StringMap& params, const std::string& payload,
                             std::weak_ptr<INetworkCallback> callback) = 0;
  virtual bool SendRequest(const std::string& base_url, const std::string& path,
                           const std::string& payload, const std::string& aes_key) = 0;
  virtual std::string GetHostUrl(int32_t host_environment) = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_I_NETWORK_H_
