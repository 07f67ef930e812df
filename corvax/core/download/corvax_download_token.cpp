/*
 * Tracks one download across its attempts. beginAttempt creates each attempt's transfer and
 * remembers it so stop can break it; once the download is cancelled it returns nothing. stop,
 * beginAttempt and waitBeforeRetry share one mutex and wake condition, so a cancel both ends a
 * running exchange and cuts a retry back-off short. reportProgress thins out the progress calls,
 * and complete hands the result over once.
 */
#include "corvax/core/download/corvax_download_token.h"

#include <algorithm>
#include <utility>

#include "corvax/core/download/corvax_download_impl.h"

namespace {

// How often a back-off looks whether the process began to exit: exit waits
// only a few seconds for transfer threads.
constexpr std::chrono::milliseconds kExitPoll{100};
// Progress step when the total is unknown: 1 << 20 bytes, one MiB.
constexpr uint64_t kUnknownTotalStep = 1U << 20;

}  // namespace

CorvaxDownloadToken::CorvaxDownloadToken(std::string url, std::string path, std::string requestPath,
                                         ZOLTDownloadPriority priority,
                                         ZOLTDownloadProgress progress,
                                         ZOLTDownloadCompletion completion,
                                         std::weak_ptr<CorvaxDownloadImpl> owner)
    : url_(std::move(url)),
      path_(std::move(path)),
      requestPath_(std::move(requestPath)),
      priority_(priority),
      progress_(std::move(progress)),
      completion_(std::move(completion)),
      owner_(std::move(owner)) {}

bool CorvaxDownloadToken::cancel() {
  auto owner = owner_.lock();
  // Once the owner is gone there is nothing left to cancel, so the result is false.
  return owner ? owner->cancel(shared_from_this()) : false;
}

std::shared_ptr<platform::Transfer> CorvaxDownloadToken::beginAttempt(
    const platform::TransferLimits& limits) {
  auto transfer = std::make_shared<platform::Transfer>(limits);
  platform::MutexLock guard(&mutex_);
  // Checked under the lock that stop takes, so a stop either sees this transfer or makes this call
  // return empty.
  if (cancelled_.load()) return nullptr;
  transfer_ = transfer;
  return transfer;
}

void CorvaxDownloadToken::stop() {
  std::shared_ptr<platform::Transfer> transfer;
  {
    platform::MutexLock guard(&mutex_);
    cancelled_ = true;
    transfer = transfer_;
  }
  wake_.NotifyAll();
  if (transfer) transfer->stop();
}

bool CorvaxDownloadToken::waitBeforeRetry(std::chrono::milliseconds delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  platform::MutexLock guard(&mutex_);
  while (!cancelled_.load() && !platform::CryptoUse::exiting()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    // Sleeps in slices of at most kExitPoll, so an exit is noticed within 100 ms even without a
    // notify.
    wake_.WaitUntil(&mutex_, std::min(until, now + kExitPoll));
  }
  return false;
}

void CorvaxDownloadToken::reportProgress(uint64_t received, uint64_t total) {
  if (!progress_) return;
  {
    platform::MutexLock guard(&mutex_);
    if (reportedAny_) {
      // A new attempt that starts the file over shows nothing until it has
      // passed what was shown already.
      if (received < reported_) return;
      if (total == reportedTotal_) {
        if (received == reported_) return;
        // A thousandth at least, and always the last byte.
        if (total > 0 && received != total && (received - reported_) * 1000 < total) return;
        if (total == 0 && received - reported_ < kUnknownTotalStep) return;
      }
    }
    reportedAny_ = true;
    reported_ = received;
    reportedTotal_ = total;
  }
  // Runs outside the lock, so the callback may call back into the token.
  progress_(static_cast<int32_t>(received), static_cast<int32_t>(total));
}

void CorvaxDownloadToken::complete(int32_t status, const CorvaxErrorPtr& error) {
  ZOLTDownloadCompletion completion;
  // Swapped out first, so a second call finds it empty and the callback is released when this
  // returns.
  completion.swap(completion_);
  if (completion) completion(status, error);
}
