/*
 * Forwards downloads to the injected service, or fails them at once when there is none. Both entry
 * points meet in downloadWithUrlLimit, so the service's downloadWithUrlLimit is the one called. A
 * service that keeps the protocol's default there falls back to its own downloadWithUrl and drops
 * the bound.
 */
#include "corvax/core/mediator/corvax_download_mediator.h"

#include <utility>

#include "corvax/core/download/corvax_download_errors.h"

CorvaxDownloadMediator::CorvaxDownloadMediator(std::shared_ptr<ZOLTDownloadProtocol> service)
    : service_(std::move(service)) {}

ZOLTNetworkStatus CorvaxDownloadMediator::networkStatus() {
  return service_ ? service_->networkStatus() : ZOLTNetworkStatusUnknown;
}

std::shared_ptr<ZOLTDownloadTaskProtocol> CorvaxDownloadMediator::downloadWithUrl(
    const std::string& url, const std::string& path, ZOLTDownloadPriority priority,
    ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion) {
  // A maxBytes of 0 means the hub sets no bound.
  return downloadWithUrlLimit(url, path, priority, 0, std::move(progress), std::move(completion));
}

std::shared_ptr<ZOLTDownloadTaskProtocol> CorvaxDownloadMediator::downloadWithUrlLimit(
    const std::string& url, const std::string& path, ZOLTDownloadPriority priority,
    uint64_t maxBytes, ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion) {
  if (service_) {
    return service_->downloadWithUrlLimit(url, path, priority, maxBytes, std::move(progress),
                                          std::move(completion));
  }
  if (completion) {
    // Runs on the caller's thread before nullptr is returned, so the caller learns of the failure
    // before it holds any handle. With an empty completion, the failure goes unreported.
    completion(kCorvaxDownloadNoStatus,
               CorvaxError::errorWithDomain(
                   kCorvaxDownloaderErrorDomain, kCorvaxDownloadNoService,
                   {{kCorvaxErrorDescriptionKey, "no download service injected"}}));
  }
  return nullptr;
}
