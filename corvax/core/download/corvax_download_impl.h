#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_IMPL_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_IMPL_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "corvax/core/download/corvax_download_trust.h"
#include "corvax/core/mediator/zolt_download_protocol.h"
#include "platform/transfer_settings.h"
#include "platform/vantry_export.h"

class CorvaxDownloadSink;
class CorvaxDownloadToken;

// The built-in HTTP(S) download service: one transfer thread per download
// (platform/transfer_runtime.h), the body streamed straight into the target
// file in large blocks and digested on the way (the check after the download
// then reads nothing again). Every download completes exactly once, failures
// with a status other than 200 and a downloader error. An attempt ends when
// no byte arrived for the stall limit, not after a total time.
//
// Transient failures (no answer, a connection cut or stalled, HTTP 5xx and
// 429) are tried again a bounded number of times, after an exponential
// back-off with jitter; a cut transfer keeps what it received and the next
// attempt, or a later download of the same address to the same file, asks
// for the rest with a Range request (If-Range on the validator the server
// gave), starting over when the server sends the whole file instead.
//
// A body is the file's own bytes (no encoding is accepted) and never longer
// than the download's bound; redirects are followed here, at most twenty,
// and never from https to http. An answer refused for either is not tried
// again and leaves no file.
class VANTRY_API CorvaxDownloadImpl : public ZOLTDownloadProtocol,
                                      public std::enable_shared_from_this<CorvaxDownloadImpl> {
 public:
  static std::shared_ptr<CorvaxDownloadImpl> sharedInstance();
  // Instances must live in a shared pointer: transfers keep their service alive.
  static std::shared_ptr<CorvaxDownloadImpl> create();
  ~CorvaxDownloadImpl() override;
  CorvaxDownloadImpl(const CorvaxDownloadImpl&) = delete;
  CorvaxDownloadImpl& operator=(const CorvaxDownloadImpl&) = delete;

  ZOLTNetworkStatus networkStatus() override { return ZOLTNetworkStatusUnknown; }
  std::shared_ptr<ZOLTDownloadTaskProtocol> downloadWithUrl(
      const std::string& url, const std::string& path, ZOLTDownloadPriority priority,
      ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion) override;
  // maxBytes 0 takes maxDownloadBytes(): an answer longer than the bound is
  // cut off as soon as it passes it, and the download fails.
  std::shared_ptr<ZOLTDownloadTaskProtocol> downloadWithUrlLimit(
      const std::string& url, const std::string& path, ZOLTDownloadPriority priority,
      uint64_t maxBytes, ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion) override;
  bool cancel(const std::shared_ptr<CorvaxDownloadToken>& token);

  // Overrides the trust settings taken from the configuration client.
  void setTrust(const CorvaxDownloadTrust& trust);
  CorvaxDownloadTrust trust() const;
  // Limits of downloads started afterwards: connect time-out and stall limit
  // (15 s, and the hub parameters' downloadStallSeconds or 30 s, unless set).
  // The deadline is left at none.
  void setTransferLimits(const platform::TransferLimits& limits);
  platform::TransferLimits transferLimits() const;

  // The bound of a download whose caller knows no size: the hub parameters'
  // downloadMaxBytes, or kDefaultMaxBytes, unless set here.
  static constexpr uint64_t kDefaultMaxBytes = uint64_t{2} << 30;
  void setMaxDownloadBytes(uint64_t maxBytes);
  uint64_t maxDownloadBytes() const;

  struct RetryPolicy {
    // Attempts after the first one.
    int32_t retries = 3;
    // Before the first retry; doubled each time up to maxDelay, then scaled
    // by a random factor between 0.5 and 1.5.
    std::chrono::milliseconds firstDelay{500};
    std::chrono::milliseconds maxDelay{8000};
  };
  // Overrides the retry count taken from the hub parameters' downloadRetryCount.
  void setRetryPolicy(const RetryPolicy& policy);
  RetryPolicy retryPolicy() const;

  // Splits a URL into scheme, host part (with any port) and request path.
  static bool splitUrl(const std::string& url, std::string* scheme, std::string* host,
                       std::string* requestPath);

 private:
  // Its lock and what the lock guards live in the implementation, so that
  // this public header carries none of the transfer machinery.
  struct State;

  CorvaxDownloadImpl();
  std::shared_ptr<CorvaxDownloadToken> buildDownloadTokenWithUrlString(
      const std::string& url, const std::string& scheme, const std::string& host,
      const std::string& requestPath, const std::string& path, ZOLTDownloadPriority priority,
      uint64_t maxBytes, ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion);
  void asyncComplete(const std::shared_ptr<CorvaxDownloadToken>& token, const std::string& scheme,
                     const std::string& host, uint64_t maxBytes);
  // Takes the token out of the running list; false when a cancel already did.
  bool takeRunning(const std::shared_ptr<CorvaxDownloadToken>& token);

  struct Attempt;
  struct ResumePoint;
  Attempt runAttempt(const std::shared_ptr<CorvaxDownloadToken>& token, const std::string& scheme,
                     const std::string& host, const platform::TransferLimits& limits,
                     uint64_t maxBytes, CorvaxDownloadSink* sink, ResumePoint* resume);
  // Takes what an earlier download of url left at path, if anything.
  ResumePoint takeResumePoint(const std::string& path, const std::string& url);
  void keepResumePoint(const std::string& path, const ResumePoint& point);

  const std::unique_ptr<State> state_;
};

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_IMPL_H_
