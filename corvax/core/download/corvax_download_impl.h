#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_IMPL_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_IMPL_H_

#include <memory>
#include <string>

#include "corvax/core/download/corvax_download_trust.h"
#include "corvax/core/mediator/zolt_download_protocol.h"
#include "platform/transfer_settings.h"
#include "platform/vantry_export.h"

class CorvaxDownloadToken;

// The built-in HTTP(S) download service: one transfer thread per download
// (platform/transfer_runtime.h), the body streamed straight into the target
// file. Every download completes exactly once, failures with a status other
// than 200 and a downloader error. A download ends when no byte arrived for
// the stall limit, not after a total time.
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
  bool cancel(const std::shared_ptr<CorvaxDownloadToken>& token);

  // Overrides the trust settings taken from the configuration client.
  void setTrust(const CorvaxDownloadTrust& trust);
  CorvaxDownloadTrust trust() const;
  // Limits of downloads started afterwards: connect time-out and stall limit
  // (15 s and 30 s unless set). The deadline is left at none.
  void setTransferLimits(const platform::TransferLimits& limits);
  platform::TransferLimits transferLimits() const;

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
      ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion);
  void asyncComplete(const std::shared_ptr<CorvaxDownloadToken>& token, const std::string& scheme,
                     const std::string& host);
  // Takes the token out of the running list; false when a cancel already did.
  bool takeRunning(const std::shared_ptr<CorvaxDownloadToken>& token);

  const std::unique_ptr<State> state_;
};

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_IMPL_H_
