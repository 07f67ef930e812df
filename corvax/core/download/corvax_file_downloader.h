#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_FILE_DOWNLOADER_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_FILE_DOWNLOADER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "corvax/core/download/corvax_file_download_token.h"
#include "corvax/core/model/corvax_param.h"

// Runs at most four downloads of the process at once; the others wait and
// start first in, first out as places become free.
class CorvaxFileDownloader : public std::enable_shared_from_this<CorvaxFileDownloader> {
 public:
  static constexpr size_t kMaxRunning = 4;

  static std::shared_ptr<CorvaxFileDownloader> sharedInstance();
  static std::shared_ptr<CorvaxFileDownloader> create();

  void setHubParam(std::shared_ptr<CorvaxParam> param);
  // maxBytes: the file cannot be longer (the item's size); 0 when unknown.
  std::shared_ptr<CorvaxFileDownloadToken> download(const std::string& url, const std::string& path,
                                                    int32_t priority, ZOLTDownloadProgress progress,
                                                    ZOLTDownloadCompletion completion,
                                                    uint64_t maxBytes = 0);

  size_t runningCount() const;
  size_t waitingCount() const;

 private:
  CorvaxFileDownloader() = default;
  void scheduleNext();
  void start(const std::shared_ptr<CorvaxFileDownloadToken>& token);
  void finishDownload(const std::shared_ptr<CorvaxFileDownloadToken>& token, int32_t status,
                      const CorvaxErrorPtr& error);

  // One lock for both lists: the place check and taking the next waiting
  // download must happen together.
  mutable std::mutex mutex_;
  std::shared_ptr<CorvaxParam> hubParam_;
  std::list<std::shared_ptr<CorvaxFileDownloadToken>> running_;
  std::deque<std::shared_ptr<CorvaxFileDownloadToken>> waiting_;
};

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_FILE_DOWNLOADER_H_
