/*
 * Queues downloads and passes them to the hub's download service, keeping at most kMaxRunning in
 * running_. download appends to waiting_ and calls scheduleNext. scheduleNext moves tokens from
 * the front of waiting_ to running_ under one lock and starts them outside it. finishDownload
 * removes a token, calls its completion and schedules again. start finds the service through the
 * hub parameter given to setHubParam, and fails the download at once when there is none.
 */
#include "corvax/core/download/corvax_file_downloader.h"

#include <algorithm>
#include <utility>

#include "corvax/core/download/corvax_download_errors.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_mediator_center.h"

std::shared_ptr<CorvaxFileDownloader> CorvaxFileDownloader::sharedInstance() {
  // Never destroyed, so threads still running at exit find it intact.
  static const auto* const instance = new std::shared_ptr<CorvaxFileDownloader>(create());
  return *instance;
}

std::shared_ptr<CorvaxFileDownloader> CorvaxFileDownloader::create() {
  // Plain new, because make_shared cannot reach the private constructor.
  return std::shared_ptr<CorvaxFileDownloader>(new CorvaxFileDownloader());
}

void CorvaxFileDownloader::setHubParam(std::shared_ptr<CorvaxParam> param) {
  std::lock_guard<std::mutex> guard(mutex_);
  hubParam_ = std::move(param);
}

size_t CorvaxFileDownloader::runningCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return running_.size();
}

size_t CorvaxFileDownloader::waitingCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return waiting_.size();
}

std::shared_ptr<CorvaxFileDownloadToken> CorvaxFileDownloader::download(
    const std::string& url, const std::string& path, int32_t priority,
    ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion, uint64_t maxBytes) {
  auto token = std::make_shared<CorvaxFileDownloadToken>(
      url, path, priority, maxBytes, std::move(progress), std::move(completion));
  {
    std::lock_guard<std::mutex> guard(mutex_);
    waiting_.push_back(token);
  }
  scheduleNext();
  return token;
}

void CorvaxFileDownloader::scheduleNext() {
  for (;;) {
    std::shared_ptr<CorvaxFileDownloadToken> next;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // Each pass fills one free place; the loop ends once kMaxRunning are running or nothing
      // waits.
      if (running_.size() >= kMaxRunning || waiting_.empty()) return;
      next = waiting_.front();
      waiting_.pop_front();
      running_.push_back(next);
    }
    // Started outside the lock, because start may finish at once and re-enter finishDownload and
    // scheduleNext, which take the same mutex.
    start(next);
  }
}

void CorvaxFileDownloader::start(const std::shared_ptr<CorvaxFileDownloadToken>& token) {
  std::shared_ptr<CorvaxDownloadMediator> mediator;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto center = hubParam_ ? hubParam_->mediatorCenter() : nullptr;
    if (center) mediator = center->downloadMediator();
  }
  std::weak_ptr<CorvaxFileDownloader> weakSelf = weak_from_this();
  // Weak: the token keeps the inner download, whose completion this is.
  std::weak_ptr<CorvaxFileDownloadToken> weakToken = token;
  auto finish = [weakSelf, weakToken](int32_t status, const CorvaxErrorPtr& error) {
    auto self = weakSelf.lock();
    auto held = weakToken.lock();
    // Nothing happens when either the downloader or the token is already gone.
    if (self && held) self->finishDownload(held, status, error);
  };
  if (!mediator) {
    CORVAX_LOG_ERROR("No download service for " + token->url);
    finish(kCorvaxDownloadNoStatus,
           CorvaxError::errorWithDomain(
               kCorvaxDownloaderErrorDomain, kCorvaxDownloadNoService,
               {{kCorvaxErrorDescriptionKey, "no download service injected"}}));
    return;
  }
  // When the service completes before it returns, the token is already finished and setInnerTask
  // drops the handle.
  token->setInnerTask(mediator->downloadWithUrlLimit(
      token->url, token->path, static_cast<ZOLTDownloadPriority>(token->priority), token->maxBytes,
      token->progress, finish));
}

void CorvaxFileDownloader::finishDownload(const std::shared_ptr<CorvaxFileDownloadToken>& token,
                                          int32_t status, const CorvaxErrorPtr& error) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = std::find(running_.begin(), running_.end(), token);
    if (it != running_.end()) running_.erase(it);
  }
  token->markFinished();
  if (token->completion) token->completion(status, error);
  // The freed place goes to the next waiting download.
  scheduleNext();
}
