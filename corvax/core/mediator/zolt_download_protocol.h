#ifndef CORVAX_CORE_MEDIATOR_ZOLT_DOWNLOAD_PROTOCOL_H_
#define CORVAX_CORE_MEDIATOR_ZOLT_DOWNLOAD_PROTOCOL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "corvax/core/model/corvax_error.h"
#include "platform/vantry_export.h"

enum ZOLTNetworkStatus : int32_t {
  ZOLTNetworkStatusUnknown = 10,
};

// The hub passes the item's download order here; services may ignore it.
enum ZOLTDownloadPriority : int32_t {
  ZOLTDownloadPriorityPreload = -1,
  ZOLTDownloadPriorityDefault = 0,
};

// Handle of a running download.
class VANTRY_API ZOLTDownloadTaskProtocol {
 public:
  // True when a running download was stopped and its completion called.
  virtual bool cancel() = 0;
  virtual ~ZOLTDownloadTaskProtocol() = default;
};

using ZOLTDownloadProgress = std::function<void(int32_t received, int32_t total)>;
// Status 200 with no error means the complete file lies at the path.
using ZOLTDownloadCompletion = std::function<void(int32_t status, CorvaxErrorPtr error)>;

class VANTRY_API ZOLTDownloadProtocol {
 public:
  virtual ZOLTNetworkStatus networkStatus() = 0;
  // Completes exactly once; the handle may be empty.
  virtual std::shared_ptr<ZOLTDownloadTaskProtocol> downloadWithUrl(
      const std::string& url, const std::string& path, ZOLTDownloadPriority priority,
      ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion) = 0;
  // The same, for a file the hub knows cannot be longer than maxBytes (0: no
  // bound of the hub's): the service should stop as soon as the answer passes
  // it. A service without a bound of its own may leave this as it is; the
  // digest check after the download still refuses what it lets through.
  virtual std::shared_ptr<ZOLTDownloadTaskProtocol> downloadWithUrlLimit(
      const std::string& url, const std::string& path, ZOLTDownloadPriority priority,
      uint64_t maxBytes, ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion) {
    (void)maxBytes;
    return downloadWithUrl(url, path, priority, std::move(progress), std::move(completion));
  }
  virtual ~ZOLTDownloadProtocol() = default;
};

#endif  // CORVAX_CORE_MEDIATOR_ZOLT_DOWNLOAD_PROTOCOL_H_
