#include "zendra/deps_impl/network_impl.h"

#include <httplib.h>

#include <system_error>
#include <utility>

#include "platform/current_thread.h"
#include "zendra/core/server_profile.h"
#include "zendra/core/zendra_log.h"
#include "zendra/deps_impl/exit_drain.h"

namespace zendra {
namespace {

std::atomic<int64_t> g_default_read_ms{15000};
std::atomic<int64_t> g_default_write_ms{15000};

void Report(const std::weak_ptr<INetworkCallback>& callback, bool ok, std::string body,
            const std::string& aes_key) {
  auto target = callback.lock();
  if (!target) return;
  if (ok) {
    target->OnSuccess(std::move(body), aes_key);
  } else {
    target->OnFail(NetworkResult{NetworkImpl::kFailCode, std::string()});
  }
}

}  // namespace

NetworkImpl::NetworkImpl()
    : read_timeout_ms_(g_default_read_ms.load()), write_timeout_ms_(g_default_write_ms.load()) {}

void NetworkImpl::SetTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
  read_timeout_ms_ = read.count();
  write_timeout_ms_ = write.count();
}

void NetworkImpl::SetDefaultTimeouts(std::chrono::milliseconds read,
                                     std::chrono::milliseconds write) {
  g_default_read_ms = read.count();
  g_default_write_ms = write.count();
}

std::string NetworkImpl::GetHostUrl(int32_t host_environment) {
  const ServerProfile profile = GetServerProfile();
  switch (host_environment) {
    case 1:
      return profile.test_url;
    case 2:
      return profile.pre_release_url;
    default:
      return profile.release_url;
  }
}

void NetworkImpl::Request(int32_t host_environment, int32_t /*flag*/, const StringMap& /*headers*/,
                          const StringMap& /*params*/, const std::string& payload,
                          const std::string& aes_key, std::weak_ptr<INetworkCallback> callback) {
  if (callback.expired()) return;
  ZD_LOG_DEBUG("Request", "payload=%s", payload.c_str());
  Start(kPullPath, host_environment, payload, aes_key, callback);
}

void NetworkImpl::ReportRequest(int32_t host_environment, int32_t /*flag*/,
                                const StringMap& /*headers*/, const StringMap& /*params*/,
                                const std::string& payload,
                                std::weak_ptr<INetworkCallback> callback) {
  if (callback.expired()) return;
  ZD_LOG_DEBUG("ReportRequest", "payload=%s", payload.c_str());
  Start(kReportPath, host_environment, payload, std::string(), callback);
}

void NetworkImpl::Start(const std::string& path, int32_t host_environment,
                        const std::string& payload, const std::string& aes_key,
                        const std::weak_ptr<INetworkCallback>& callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = callback;
  const std::string base_url = GetHostUrl(host_environment);
  auto self = weak_from_this().lock();
  if (!self) {
    // Not shared-owned: a thread could outlive this object, so work inline.
    ZD_LOG_ERROR("Request", "NetworkImpl must be owned by a shared_ptr");
    Report(callback, false, {}, aes_key);
    return;
  }
  // The process is exiting: nobody waits for the answer any more.
  if (!ExitDrain::Enter()) return;
  ++in_flight_;
  try {
    std::thread worker([self, base_url, path, payload, aes_key, callback] {
      platform::BlockBrokenPipeSignal();
      self->Exchange(base_url, path, payload, aes_key, callback);
      self->FinishThread();
      ExitDrain::LeaveThread();
    });
    last_thread_ = worker.get_id();
    worker.detach();
  } catch (const std::system_error& e) {
    --in_flight_;
    ExitDrain::Leave();
    ZD_LOG_ERROR("Request", "cannot start request thread: %s", e.what());
    Report(callback, false, {}, aes_key);
  }
}

void NetworkImpl::FinishThread() {
  std::lock_guard<std::mutex> lock(mutex_);
  --in_flight_;
  idle_.notify_all();
}

bool NetworkImpl::WaitForIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return in_flight_ == 0; });
}

bool NetworkImpl::SendRequest(const std::string& base_url, const std::string& path,
                              const std::string& payload, const std::string& aes_key) {
  std::weak_ptr<INetworkCallback> callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = callback_;
  }
  return Exchange(base_url, path, payload, aes_key, callback);
}

bool NetworkImpl::Exchange(const std::string& base_url, const std::string& path,
                           const std::string& payload, const std::string& aes_key,
                           const std::weak_ptr<INetworkCallback>& callback) {
  static const char* const kOp = "SendRequest";
  const ServerProfile profile = GetServerProfile();
  httplib::Result result{nullptr, httplib::Error::Unknown};
  try {
    httplib::Client client(base_url);
    const int64_t read_ms = read_timeout_ms_.load();
    const int64_t write_ms = write_timeout_ms_.load();
    client.set_read_timeout(read_ms / 1000, (read_ms % 1000) * 1000);
    client.set_write_timeout(write_ms / 1000, (write_ms % 1000) * 1000);
    client.enable_server_certificate_verification(profile.verify_peer);
    if (!profile.ca_file.empty()) client.set_ca_cert_path(profile.ca_file);
    ZD_LOG_DEBUG(kOp, "Send Request URL=%s%s", base_url.c_str(), path.c_str());
    const ExitDrain::Scope interruptible([&client] { client.stop(); });
    result = client.Post(path, payload, "application/json");
  } catch (const std::exception& e) {
    ZD_LOG_ERROR(kOp, "%s", e.what());
  }
  ZD_LOG_INFO(kOp, "send_with_content_provider error:%d resExist=%d",
              static_cast<int>(result.error()), result ? 1 : 0);
  if (!result) {
    ZD_LOG_DEBUG(kOp, "发送网络请求失败！请检查网络连接，或是否声明网络请求权限！");
    Report(callback, false, {}, aes_key);
    return false;
  }
  if (result->status != 200) {
    ZD_LOG_ERROR("NetworkCodeToZendraCode", "error_code=%d", result->status);
    Report(callback, false, {}, aes_key);
    return false;
  }
  Report(callback, true, std::move(result->body), aes_key);
  return true;
}

}  // namespace zendra
