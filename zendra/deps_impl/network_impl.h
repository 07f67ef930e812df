#ifndef ZENDRA_DEPS_IMPL_NETWORK_IMPL_H_
#define ZENDRA_DEPS_IMPL_NETWORK_IMPL_H_

#include <chrono>
#include <memory>
#include <string>

#include "zendra/core/i_network.h"
#include "zendra/core/i_stoppable_network.h"

namespace zendra {

// HTTPS transport: one transfer thread per request, reporting to the callback
// given with that request, on that thread. Servers, trust and limits come
// from the ServerProfile in force: a connect time-out, a deadline for the
// whole exchange and a cap on the answer's size. Must be owned by a
// shared_ptr. Every failure is reported as kFailCode with an empty message
// and its cause in NetworkResult::failure; a failed answer's body is not
// passed on.
class VANTRY_API NetworkImpl : public INetwork,
                               public IStoppableNetwork,
                               public std::enable_shared_from_this<NetworkImpl> {
 public:
  static constexpr const char* kPullPath = "/v3/config/pull";
  static constexpr const char* kReportPath = "/v1/event/report";
  static constexpr int32_t kFailCode = 200;

  NetworkImpl();
  ~NetworkImpl() override;

  void Request(int32_t host_environment, int32_t flag, const StringMap& headers,
               const StringMap& params, const std::string& payload, const std::string& aes_key,
               std::weak_ptr<INetworkCallback> callback) override;
  void ReportRequest(int32_t host_environment, int32_t flag, const StringMap& headers,
                     const StringMap& params, const std::string& payload,
                     std::weak_ptr<INetworkCallback> callback) override;
  // Synchronous; reports to the callback of the most recent request.
  bool SendRequest(const std::string& base_url, const std::string& path, const std::string& payload,
                   const std::string& aes_key) override;
  std::string GetHostUrl(int32_t host_environment) override;
  void StopRequests(const INetworkCallback* callback) override;

  // Read and write time-outs of later exchanges (15 s unless changed): a
  // read that gets no byte for that long ends the exchange.
  void SetTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write);
  // Process-wide time-outs for instances created afterwards.
  static void SetDefaultTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write);
  // Waits until no request thread of this object runs; false on time-out.
  bool WaitForIdle(std::chrono::milliseconds timeout);

 private:
  struct State;
  struct Exchange;
  std::shared_ptr<Exchange> MakeExchange(const std::string& base_url, const std::string& path,
                                         const std::string& payload, const std::string& aes_key,
                                         const std::weak_ptr<INetworkCallback>& callback);
  void Start(const std::string& path, int32_t host_environment, const std::string& payload,
             const std::string& aes_key, const std::weak_ptr<INetworkCallback>& callback);
  bool Run(Exchange* exchange);

  const std::shared_ptr<State> state_;
};

}  // namespace zendra

#endif  // ZENDRA_DEPS_IMPL_NETWORK_IMPL_H_
