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
// Callbacks may run on any thread; the client's response handling, and with
// it the application's callbacks, runs there.
class VANTRY_API INetwork {
 public:
  using StringMap = std::map<std::string, std::string>;

  virtual ~INetwork() = default;
  // Sends a pull. host_environment picks the server (0 release, 1 test,
  // 2 pre-release); flag, headers and params may be ignored. Success must
  // pass the answer body and the same aes_key back. Must not block.
  virtual void Request(int32_t host_environment, int32_t flag, const StringMap& headers,
                       const StringMap& params, const std::string& payload,
                       const std::string& aes_key, std::weak_ptr<INetworkCallback> callback) = 0;
  // Sends an event report; succeeds with an empty AES key.
  virtual void ReportRequest(int32_t host_environment, int32_t flag, const StringMap& headers,
                             const StringMap& params, const std::string& payload,
                             std::weak_ptr<INetworkCallback> callback) = 0;
  // One blocking POST of payload to base_url + path; true on HTTP 200.
  virtual bool SendRequest(const std::string& base_url, const std::string& path,
                           const std::string& payload, const std::string& aes_key) = 0;
  // The server base URL for a host environment.
  virtual std::string GetHostUrl(int32_t host_environment) = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_I_NETWORK_H_
