/*
 * Sends pull and report bodies as JSON POSTs over HTTPS and tells each request's callback how it
 * ended. Request and ReportRequest go through Start, which builds an Exchange with MakeExchange,
 * registers it in the shared State and runs it on its own transfer thread; SendRequest runs one
 * inline. Run drives httplib under the answer-size cap, then either reports the body or has
 * Classify name the failure. State's running list lets StopRequests reach live transfers, and its
 * in_flight count lets WaitForIdle wait for threads.
 */
#include "zendra/deps_impl/network_impl.h"

#include <httplib.h>
#include <openssl/x509.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <utility>
#include <vector>

#include "platform/http_transfer.h"
#include "platform/mutex.h"
#include "platform/transfer_runtime.h"
#include "zendra/core/server_profile.h"
#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

using std::chrono::milliseconds;

// Process defaults that each new NetworkImpl copies into its State; changing them affects
// instances built afterwards only.
std::atomic<int64_t> g_default_read_ms{15000};
std::atomic<int64_t> g_default_write_ms{15000};

// The HTTP library's own read time-out only backs up the transfer's stall
// limit, so that a silent server is reported as a time-out.
constexpr milliseconds kReadBackup{5000};

// Delivers an outcome only if the callback still exists; otherwise it is dropped silently. Success
// passes the body with the exchange's AES key; failure always carries kFailCode, with the cause in
// failure.
void Report(const std::weak_ptr<INetworkCallback>& callback, bool ok, std::string body,
            const std::string& aes_key, RequestFailure failure) {
  auto target = callback.lock();
  if (!target) return;
  if (ok) {
    target->OnSuccess(std::move(body), aes_key);
  } else {
    NetworkResult result;
    result.error_code = NetworkImpl::kFailCode;
    result.failure = std::move(failure);
    target->OnFail(std::move(result));
  }
}

RequestFailure Failure(FailureKind kind, std::string text, int32_t detail = 0) {
  RequestFailure failure;
  failure.kind = kind;
  failure.detail = detail;
  failure.text = std::move(text);
  return failure;
}

// Formats one integer into a 160-byte buffer; snprintf cuts off any longer text, so the format
// strings passed here stay short.
std::string Format(const char* format, long long value) {
  char text[160];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

}  // namespace

// One pull or report on the wire.
struct NetworkImpl::Exchange {
  std::string base_url;
  std::string path;
  std::string payload;
  std::string aes_key;
  // Weak, so a pending exchange never keeps the host's callback alive.
  std::weak_ptr<INetworkCallback> callback;
  // Copied in MakeExchange, so a profile change while the exchange runs does not affect it.
  ServerProfile profile;
  int64_t read_ms = 0;
  int64_t write_ms = 0;
  std::shared_ptr<platform::Transfer> transfer;
};

// Never held while a callback runs.
struct NetworkImpl::State {
  platform::Mutex mutex;
  platform::CondVar idle;
  // The callback of the most recent request, for SendRequest.
  std::weak_ptr<INetworkCallback> callback GUARDED_BY(mutex);
  // Request threads of this object still running.
  int in_flight GUARDED_BY(mutex) = 0;
  // Exchanges on the wire, SendRequest's included.
  std::list<std::shared_ptr<Exchange>> running GUARDED_BY(mutex);
  // Copied from the process defaults at construction; SetDefaultTimeouts later leaves this
  // instance unchanged.
  std::atomic<int64_t> read_ms{g_default_read_ms.load()};
  std::atomic<int64_t> write_ms{g_default_write_ms.load()};

  // thread is true only for exchanges run on their own thread, so in_flight counts those while
  // running also lists SendRequest's; Add and Remove must get the same flag.
  void Add(const std::shared_ptr<Exchange>& exchange, bool thread) EXCLUDES(mutex) {
    platform::MutexLock lock(&mutex);
    running.push_back(exchange);
    if (thread) ++in_flight;
  }
  void Remove(const std::shared_ptr<Exchange>& exchange, bool thread) EXCLUDES(mutex) {
    platform::MutexLock lock(&mutex);
    running.remove(exchange);
    if (thread) --in_flight;
    idle.NotifyAll();
  }
};

NetworkImpl::NetworkImpl() : state_(std::make_shared<State>()) {}

NetworkImpl::~NetworkImpl() = default;

void NetworkImpl::SetTimeouts(milliseconds read, milliseconds write) {
  state_->read_ms = read.count();
  state_->write_ms = write.count();
}

void NetworkImpl::SetDefaultTimeouts(milliseconds read, milliseconds write) {
  g_default_read_ms = read.count();
  g_default_write_ms = write.count();
}

// Maps 1 to the test server and 2 to pre-release; any other value, such as 0 or 3, gives release.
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

// flag, headers and params are ignored. An expired callback means nobody could hear the answer, so
// nothing is sent or reported.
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

namespace {

// The stall limit is the instance's read time-out, not a profile value, so SetTimeouts sets how
// long a silent server is tolerated.
platform::TransferLimits LimitsOf(const ServerProfile& profile, int64_t read_ms) {
  platform::TransferLimits limits;
  limits.connectTimeout = milliseconds(profile.connect_timeout_ms);
  limits.deadline = milliseconds(profile.request_deadline_ms);
  limits.stallLimit = milliseconds(read_ms);
  return limits;
}

}  // namespace

std::shared_ptr<NetworkImpl::Exchange> NetworkImpl::MakeExchange(
    const std::string& base_url, const std::string& path, const std::string& payload,
    const std::string& aes_key, const std::weak_ptr<INetworkCallback>& callback) {
  auto exchange = std::make_shared<Exchange>();
  exchange->base_url = base_url;
  exchange->path = path;
  exchange->payload = payload;
  exchange->aes_key = aes_key;
  exchange->callback = callback;
  // Limits and trust are those in force when the request is sent.
  exchange->profile = GetServerProfile();
  exchange->read_ms = state_->read_ms.load();
  exchange->write_ms = state_->write_ms.load();
  exchange->transfer =
      std::make_shared<platform::Transfer>(LimitsOf(exchange->profile, exchange->read_ms));
  return exchange;
}

void NetworkImpl::Start(const std::string& path, int32_t host_environment,
                        const std::string& payload, const std::string& aes_key,
                        const std::weak_ptr<INetworkCallback>& callback) {
  {
    platform::MutexLock lock(&state_->mutex);
    // Recorded before any check, so even a request that fails to start becomes the one SendRequest
    // reports to.
    state_->callback = callback;
  }
  auto self = weak_from_this().lock();
  if (!self) {
    // Not shared-owned: a thread could outlive this object, so work inline.
    ZD_LOG_ERROR("Request", "NetworkImpl must be owned by a shared_ptr");
    Report(callback, false, {}, aes_key,
           Failure(FailureKind::kOther, "the transport is not owned by a shared_ptr"));
    return;
  }
  // Counted before the thread starts, so a WaitForIdle in between cannot miss it; the lambda holds
  // self and the exchange, keeping both alive until Run has reported and Remove has run.
  auto exchange = MakeExchange(GetHostUrl(host_environment), path, payload, aes_key, callback);
  state_->Add(exchange, true);
  const platform::TransferStart start = platform::startTransferThread([self, exchange] {
    self->Run(exchange.get());
    self->state_->Remove(exchange, true);
  });
  if (start == platform::TransferStart::kStarted) return;
  // The thread never ran, so the transfer is finished and the count undone here; otherwise
  // WaitForIdle would wait for it until its time-out.
  exchange->transfer->finish();
  state_->Remove(exchange, true);
  // The process is exiting: nobody waits for the answer any more.
  if (start == platform::TransferStart::kExiting) return;
  ZD_LOG_ERROR("Request", "cannot start a request thread");
  Report(callback, false, {}, aes_key,
         Failure(FailureKind::kOther, "cannot start a request thread"));
}

void NetworkImpl::StopRequests(const INetworkCallback* callback) {
  std::vector<std::shared_ptr<Exchange>> running;
  {
    platform::MutexLock lock(&state_->mutex);
    running.assign(state_->running.begin(), state_->running.end());
  }
  // The callbacks are looked at outside the lock: the last reference to one
  // may go here, and its destructor is the host's code.
  for (const auto& exchange : running) {
    const auto target = exchange->callback.lock();
    // Stops exchanges whose callback is gone or matches the argument, SendRequest's included; a
    // null argument stops only those whose callback is gone.
    if (!target || target.get() == callback) exchange->transfer->stop();
  }
}

bool NetworkImpl::WaitForIdle(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  platform::MutexLock lock(&state_->mutex);
  while (state_->in_flight > 0) {
    // When the wait returns false, the answer is whatever in_flight is then; otherwise the loop
    // rechecks after every wake-up. SendRequest exchanges are never counted.
    if (!state_->idle.WaitUntil(&state_->mutex, deadline)) return state_->in_flight == 0;
  }
  return true;
}

bool NetworkImpl::SendRequest(const std::string& base_url, const std::string& path,
                              const std::string& payload, const std::string& aes_key) {
  // Runs on the caller's thread: the callback hears the outcome before this returns, and the bool
  // repeats it.
  std::weak_ptr<INetworkCallback> callback;
  {
    platform::MutexLock lock(&state_->mutex);
    callback = state_->callback;
  }
  auto exchange = MakeExchange(base_url, path, payload, aes_key, callback);
  // Listed so StopRequests can interrupt it, but not counted, so WaitForIdle does not wait for it.
  state_->Add(exchange, false);
  const bool ok = Run(exchange.get());
  state_->Remove(exchange, false);
  return ok;
}

namespace {

// What the application is told about an exchange that got no usable answer.
RequestFailure Classify(const httplib::Result& result, const platform::Transfer& transfer,
                        bool too_large, long verify_result, const ServerProfile& profile) {
  // Checked in a fixed order: a non-200 status first, then the size cap, then why the transfer
  // stopped, then the library error. A 503 answer thus becomes kHttpStatus with detail 503 even if
  // the cap also tripped.
  if (result && result->status != 200) {
    return Failure(
        FailureKind::kHttpStatus,
        "the server answered HTTP " + std::to_string(result->status) + " " + result->reason,
        result->status);
  }
  if (too_large) {
    return Failure(FailureKind::kTooLarge,
                   Format("the answer is larger than %lld bytes",
                          static_cast<long long>(profile.max_answer_bytes)));
  }
  const platform::TransferLimits& limits = transfer.limits();
  // A transfer that was stopped is reported by its stop reason rather than by whatever error
  // httplib returned afterwards.
  switch (transfer.stopReason()) {
    case platform::TransferStop::kDeadline:
      return Failure(FailureKind::kTimeout,
                     Format("no complete answer within %lld ms",
                            static_cast<long long>(limits.deadline.count())));
    case platform::TransferStop::kStalled:
      return Failure(FailureKind::kTimeout,
                     Format("no data from the server for %lld ms",
                            static_cast<long long>(limits.stallLimit.count())));
    case platform::TransferStop::kStopped:
      return Failure(FailureKind::kStopped, "the request was stopped");
    case platform::TransferStop::kExiting:
      return Failure(FailureKind::kStopped, "the process is exiting");
    case platform::TransferStop::kNone:
      break;
  }
  switch (result.error()) {
    case httplib::Error::ConnectionTimeout:
      return Failure(FailureKind::kTimeout,
                     Format("could not connect within %lld ms",
                            static_cast<long long>(limits.connectTimeout.count())));
    case httplib::Error::Connection:
      return Failure(FailureKind::kConnect, "could not connect to the server");
    case httplib::Error::BindIPAddress:
      return Failure(FailureKind::kConnect, "could not bind the local address");
    case httplib::Error::Read:
      return Failure(FailureKind::kConnect, "the connection broke while reading the answer");
    case httplib::Error::Write:
      return Failure(FailureKind::kConnect, "the connection broke while sending the request");
    case httplib::Error::SSLLoadingCerts:
      return Failure(FailureKind::kTls, "cannot load the trusted CA file " + profile.ca_file);
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLServerVerification:
      // Both TLS errors look at the chain check first: any code other than X509_V_OK names the
      // untrusted certificate. With the chain accepted, SSLServerVerification means a name
      // mismatch and SSLConnection a failed handshake.
      if (verify_result != X509_V_OK) {
        return Failure(FailureKind::kTls, std::string("the server's certificate is not trusted: ") +
                                              X509_verify_cert_error_string(verify_result));
      }
      if (result.error() == httplib::Error::SSLServerVerification) {
        return Failure(FailureKind::kTls, "the server's certificate does not name the server");
      }
      return Failure(FailureKind::kTls, "the TLS handshake failed");
    case httplib::Error::Compression:
      return Failure(FailureKind::kDecode, "the answer could not be decompressed");
    // Anything else, including the Unknown left when Run caught an exception, is reported with the
    // library's own error text.
    default:
      return Failure(FailureKind::kOther, httplib::to_string(result.error()));
  }
}

}  // namespace

// Performs one exchange on the calling thread and calls Report exactly once before returning
// whether it succeeded.
bool NetworkImpl::Run(Exchange* exchange) {
  static const char* const kOp = "SendRequest";
  platform::Transfer& transfer = *exchange->transfer;
  const auto cap = static_cast<uint64_t>(exchange->profile.max_answer_bytes);
  // Stays a null result with Unknown if the client throws before send returns, which then counts
  // as a failure.
  httplib::Result result{nullptr, httplib::Error::Unknown};
  std::string body;
  bool too_large = false;
  // Starts at X509_V_OK so a failure before the handshake is not blamed on the certificate.
  long verify_result = X509_V_OK;
  try {
    httplib::Client client(exchange->base_url);
    // With read_ms 15000, httplib gets 20000 ms, so the transfer's 15000 ms stall limit fires
    // first and is reported as a stall time-out.
    client.set_read_timeout(milliseconds(exchange->read_ms) + kReadBackup);
    client.set_write_timeout(milliseconds(exchange->write_ms));
    platform::TransferTrust trust;
    trust.caFile = exchange->profile.ca_file;
    trust.verifyPeer = exchange->profile.verify_peer;
    platform::attachHttpClient(client, &transfer, trust);
    ZD_LOG_DEBUG(kOp, "Send Request URL=%s%s", exchange->base_url.c_str(), exchange->path.c_str());
    httplib::Request request;
    request.method = "POST";
    request.path = exchange->path;
    request.body = exchange->payload;
    request.set_header("Content-Type", "application/json");
    // An answer over the cap is refused as soon as its size shows: from its
    // announced length, or while it arrives.
    request.response_handler = [&](const httplib::Response& response) {
      transfer.progressed();
      const std::string length = response.get_header_value("Content-Length");
      // A missing header passes, and a non-numeric one parses as 0 and passes; the receiver still
      // enforces the cap. With a cap of 1000, a Content-Length of 1500 is refused before any body
      // arrives.
      if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > cap) {
        too_large = true;
        return false;
      }
      return true;
    };
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
      transfer.progressed();
      // Checked before appending, so body never exceeds cap: with cap 1000, 900 bytes plus a
      // 100-byte chunk are kept, and one more byte is refused.
      if (body.size() + length > cap) {
        too_large = true;
        return false;
      }
      body.append(data, length);
      return true;
    };
    result = client.send(request);
    verify_result = client.get_openssl_verify_result();
  } catch (const std::exception& e) {
    ZD_LOG_ERROR(kOp, "%s", e.what());
  }
  transfer.finish();
  ZD_LOG_INFO(kOp, "send_with_content_provider error:%d resExist=%d",
              static_cast<int>(result.error()), result ? 1 : 0);
  // Only a 200 answer within the cap counts; any other answer's body is dropped, and only its
  // status reaches Classify.
  if (result && result->status == 200 && !too_large) {
    Report(exchange->callback, true, std::move(body), exchange->aes_key, {});
    return true;
  }
  if (!result) {
    ZD_LOG_DEBUG(kOp, "发送网络请求失败！请检查网络连接，或是否声明网络请求权限！");
  } else if (result->status != 200) {
    ZD_LOG_ERROR("NetworkCodeToZendraCode", "error_code=%d", result->status);
  }
  RequestFailure failure = Classify(result, transfer, too_large, verify_result, exchange->profile);
  ZD_LOG_WARN(kOp, "request failed: %s: %s", FailureKindName(failure.kind), failure.text.c_str());
  Report(exchange->callback, false, {}, exchange->aes_key, std::move(failure));
  return false;
}

}  // namespace zendra
