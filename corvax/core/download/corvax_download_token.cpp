#include "corvax/core/download/corvax_download_token.h"

#include <utility>

#include "corvax/core/download/corvax_download_impl.h"

CorvaxDownloadToken::CorvaxDownloadToken(std::string url, std::string path, std::string requestPath,
                                         ZOLTDownloadPriority priority,
                                         ZOLTDownloadProgress progress,
                                         ZOLTDownloadCompletion completion,
                                         std::weak_ptr<CorvaxDownloadImpl> owner,
                                         std::shared_ptr<platform::Transfer> transfer)
    : url_(std::move(url)),
      path_(std::move(path)),
      requestPath_(std::move(requestPath)),
      priority_(priority),
      progress_(std::move(progress)),
      completion_(std::move(completion)),
      owner_(std::move(owner)),
      transfer_(std::move(transfer)) {}

bool CorvaxDownloadToken::cancel() {
  auto owner = owner_.lock();
  return owner ? owner->cancel(shared_from_this()) : false;
}

void CorvaxDownloadToken::reportProgress(uint64_t received, uint64_t total) const {
  if (progress_) progress_(static_cast<int32_t>(received), static_cast<int32_t>(total));
}

void CorvaxDownloadToken::complete(int32_t status, const CorvaxErrorPtr& error) {
  ZOLTDownloadCompletion completion;
  completion.swap(completion_);
  if (completion) completion(status, error);
}
