#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_TOKEN_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_TOKEN_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "corvax/core/mediator/zolt_download_protocol.h"
#include "platform/transfer_runtime.h"

class CorvaxDownloadImpl;

// One transfer of the built-in download service.
class CorvaxDownloadToken : public ZOLTDownloadTaskProtocol,
                            public std::enable_shared_from_this<CorvaxDownloadToken> {
 public:
  CorvaxDownloadToken(std::string url, std::string path, std::string requestPath,
                      ZOLTDownloadPriority priority, ZOLTDownloadProgress progress,
                      ZOLTDownloadCompletion completion, std::weak_ptr<CorvaxDownloadImpl> owner,
                      std::shared_ptr<platform::Transfer> transfer);

  bool cancel() override;

  const std::string& url() const { return url_; }
  const std::string& path() const { return path_; }
  const std::string& requestPath() const { return requestPath_; }
  ZOLTDownloadPriority priority() const { return priority_; }
  // Also set on failure; the transfer stops at its next block.
  std::atomic<bool>& cancelled() { return cancelled_; }
  // The exchange on the wire; a cancel stops it at once.
  platform::Transfer& transfer() const { return *transfer_; }
  void reportProgress(uint64_t received, uint64_t total) const;
  // Called once; the callback is released afterwards, so nothing it holds
  // outlives the download through this handle.
  void complete(int32_t status, const CorvaxErrorPtr& error);

 private:
  std::string url_;
  std::string path_;
  std::string requestPath_;
  ZOLTDownloadPriority priority_;
  ZOLTDownloadProgress progress_;
  ZOLTDownloadCompletion completion_;
  std::weak_ptr<CorvaxDownloadImpl> owner_;
  std::shared_ptr<platform::Transfer> transfer_;
  std::atomic<bool> cancelled_{false};
};

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_TOKEN_H_
