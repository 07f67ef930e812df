#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_FILE_DOWNLOAD_TOKEN_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_FILE_DOWNLOAD_TOKEN_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "corvax/core/mediator/zolt_download_protocol.h"

// A download handed to the file downloader: waiting, then running.
class CorvaxFileDownloadToken : public ZOLTDownloadTaskProtocol {
 public:
  CorvaxFileDownloadToken(std::string url, std::string path, int32_t priority, uint64_t maxBytes,
                          ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion);

  // False while the download still waits for a place; it starts later as usual.
  bool cancel() override;

  const std::string url;
  const std::string path;
  const int32_t priority;
  // 0: no bound of the hub's.
  const uint64_t maxBytes;
  const ZOLTDownloadProgress progress;
  const ZOLTDownloadCompletion completion;

  // Ignored once the download has finished: a service that completes before
  // it returns its handle must not leave the handle behind.
  void setInnerTask(std::shared_ptr<ZOLTDownloadTaskProtocol> task);
  // Drops the service's handle, whose completion holds this token: without
  // this every download would keep itself alive.
  void markFinished();

 private:
  std::mutex mutex_;
  std::shared_ptr<ZOLTDownloadTaskProtocol> innerTask_;
  bool finished_ = false;
};

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_FILE_DOWNLOAD_TOKEN_H_
