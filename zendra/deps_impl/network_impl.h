#ifndef ZENDRA_DEPS_IMPL_NETWORK_IMPL_H_
#define ZENDRA_DEPS_IMPL_NETWORK_IMPL_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zendra/core/i_network.h"

namespace zendra {

// HTTPS transport: one detached thread per request, reporting to the callback
// given with that request, on that thread. Servers, CA file and peer
// verification come from the ServerProfile in force. Must be owned by a
// shared_ptr. Every failure is reported as kFailCode with an empty message;
// a failed answer's body is not passed on.
class VANTRY_API NetworkImpl : public INetwork, public std::enable_shared_from_this<NetworkImpl> {
 public:
  static constexpr const char* kPullPath = "/v3/config/pull";
  static constexpr const char* kReportPath = "/v1/event/report";
  static constexpr int32_t kFailCode = 200;

  NetworkImpl();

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

  // Read and write time-outs of later exchanges (15 s unless changed).
  void SetTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write);
  // Process-wide time-outs for instances created afterwards.
  static void SetDefaultTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write);
  // Waits until no request thread of this object runs; false on time-out.
  bool WaitForIdle(std::chrono::milliseconds timeout);

 private:
  void Start(const std::string& path, int32_t host_environment, const std::string& payload,
             const std::string& aes_key, const std::weak_ptr<INetworkCallback>& callback);
  bool Exchange(const std::string& base_url, const std::string& path, const std::string& payload,
                const std::string& aes_key, const std::weak_ptr<INetworkCallback>& callback);
  void FinishThread();

  std::weak_ptr<INetworkCallback> callback_;
  std::mutex mutex_;
  std::thread::id last_thread_;
  std::condition_variable idle_;
  int in_flight_ = 0;
  std::atomic<int64_t> read_timeout_ms_;
  std::atomic<int64_t> write_timeout_ms_;
};

}  // namespace zendra

#endif  // ZENDRA_DEPS_IMPL_NETWORK_IMPL_H_
