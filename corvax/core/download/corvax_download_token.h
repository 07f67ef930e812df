#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_TOKEN_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_TOKEN_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "corvax/core/mediator/zolt_download_protocol.h"
#include "platform/mutex.h"
#include "platform/transfer_runtime.h"

class CorvaxDownloadImpl;

// One download of the built-in service, over one or more attempts.
class CorvaxDownloadToken : public ZOLTDownloadTaskProtocol,
                            public std::enable_shared_from_this<CorvaxDownloadToken> {
 public:
  CorvaxDownloadToken(std::string url, std::string path, std::string requestPath,
                      ZOLTDownloadPriority priority, ZOLTDownloadProgress progress,
                      ZOLTDownloadCompletion completion, std::weak_ptr<CorvaxDownloadImpl> owner);

  bool cancel() override;

  const std::string& url() const { return url_; }
  const std::string& path() const { return path_; }
  const std::string& requestPath() const { return requestPath_; }
  ZOLTDownloadPriority priority() const { return priority_; }
  bool cancelled() const { return cancelled_.load(); }

  // The exchange of the next attempt, which a cancel stops at once; empty
  // when the download was cancelled already.
  std::shared_ptr<platform::Transfer> beginAttempt(const platform::TransferLimits& limits)
      EXCLUDES(mutex_);
  // Marks the download cancelled and breaks its exchange; wakes a back-off.
  void stop() EXCLUDES(mutex_);
  // Waits before the next attempt; false when the download was cancelled or
  // the process began to exit meanwhile.
  bool waitBeforeRetry(std::chrono::milliseconds delay) EXCLUDES(mutex_);

  // Progress never goes back, also when an attempt starts the file over, and
  // is handed on only when it moved by a thousandth (or a MiB of an unknown
  // total): hosts need not hear of every block.
  void reportProgress(uint64_t received, uint64_t total) EXCLUDES(mutex_);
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
  std::atomic<bool> cancelled_{false};

  platform::Mutex mutex_;
  platform::CondVar wake_;
  std::shared_ptr<platform::Transfer> transfer_ GUARDED_BY(mutex_);
  uint64_t reported_ GUARDED_BY(mutex_) = 0;
  uint64_t reportedTotal_ GUARDED_BY(mutex_) = 0;
  bool reportedAny_ GUARDED_BY(mutex_) = false;
};

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_TOKEN_H_
