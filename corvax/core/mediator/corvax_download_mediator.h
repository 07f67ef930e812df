/*
 * Declares a download wrapper that implements ZOLTDownloadProtocol itself while holding the host's
 * implementation. The hub can therefore call it like any service, whether or not one was injected.
 */
#ifndef CORVAX_CORE_MEDIATOR_CORVAX_DOWNLOAD_MEDIATOR_H_
#define CORVAX_CORE_MEDIATOR_CORVAX_DOWNLOAD_MEDIATOR_H_

#include <cstdint>
#include <memory>
#include <string>

#include "corvax/core/mediator/zolt_download_protocol.h"

class CorvaxDownloadMediator : public ZOLTDownloadProtocol {
 public:
  explicit CorvaxDownloadMediator(std::shared_ptr<ZOLTDownloadProtocol> service);

  // Returns ZOLTNetworkStatusUnknown when no service was injected.
  ZOLTNetworkStatus networkStatus() override;
  // Without a service the download fails at once with a downloader error, so
  // that a waiting caller never hangs.
  std::shared_ptr<ZOLTDownloadTaskProtocol> downloadWithUrl(
      const std::string& url, const std::string& path, ZOLTDownloadPriority priority,
      ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion) override;
  std::shared_ptr<ZOLTDownloadTaskProtocol> downloadWithUrlLimit(
      const std::string& url, const std::string& path, ZOLTDownloadPriority priority,
      uint64_t maxBytes, ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion) override;

 private:
  // May be empty; each method checks it before use.
  std::shared_ptr<ZOLTDownloadProtocol> service_;
};

#endif  // CORVAX_CORE_MEDIATOR_CORVAX_DOWNLOAD_MEDIATOR_H_
