#ifndef CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_SINK_H_
#define CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_SINK_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvax/core/Util/corvax_md5.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

// Where a download's bytes go: the target file, written a block at a time
// (one system call per block, not per piece the network hands over) and
// digested as the blocks are written, so that checking the file costs no
// second pass over it. Digesting and writing run on a thread of their own
// while the next block arrives; every write is checked.
class CorvaxDownloadSink {
 public:
  static constexpr size_t kBlock = 256 * 1024;
  // Blocks in flight: memory stays at kBlock * kBlocks whatever the file size.
  static constexpr size_t kBlocks = 4;

  explicit CorvaxDownloadSink(std::string path);
  ~CorvaxDownloadSink();
  CorvaxDownloadSink(const CorvaxDownloadSink&) = delete;
  CorvaxDownloadSink& operator=(const CorvaxDownloadSink&) = delete;

  // An empty file at the path. A link standing there is removed, never
  // written through.
  bool startOver() EXCLUDES(mutex_);
  // The file as it lies at the path, to be continued: what it holds is
  // digested first. False when it is not a plain readable file.
  bool continueExisting() EXCLUDES(mutex_);

  // False once a write failed.
  bool append(const char* data, size_t length) EXCLUDES(mutex_);
  // Waits until every byte handed over is in the file: it then holds size()
  // bytes. False when a write failed.
  bool flush() EXCLUDES(mutex_);
  // Flushes and closes; digest() is then the MD5 of the whole file.
  bool close() EXCLUDES(mutex_);

  uint64_t size() const { return size_; }
  const std::string& digest() const { return digest_; }
  // What went wrong last, for the error text.
  std::string failure() const EXCLUDES(mutex_);
  // The last failure was a full disk (or quota), not a file that cannot be
  // written at all.
  bool diskFull() const EXCLUDES(mutex_);

 private:
  using Block = std::vector<char>;

  bool open(std::ios::openmode mode, uint64_t existing) EXCLUDES(mutex_);
  void shutDown() EXCLUDES(mutex_);
  // Hands the block being filled to the writer.
  bool handOver() EXCLUDES(mutex_);
  void writeLoop() EXCLUDES(mutex_);

  const std::string path_;
  // Touched by the caller's thread only.
  uint64_t size_ = 0;
  std::unique_ptr<Block> filling_;
  size_t used_ = 0;
  std::string digest_;

  mutable platform::Mutex mutex_;
  platform::CondVar changed_;
  std::deque<std::unique_ptr<Block>> queued_ GUARDED_BY(mutex_);
  std::vector<std::unique_ptr<Block>> spare_ GUARDED_BY(mutex_);
  // Blocks the writer holds or has queued, to know when it is idle.
  size_t pending_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::string failure_ GUARDED_BY(mutex_);
  // errno of the failure; 0 when none or unknown.
  int failureErrno_ GUARDED_BY(mutex_) = 0;
  // The writer's own while it runs; the caller's when it does not.
  std::ofstream out_;
  CorvaxMd5 md5_;
  std::thread writer_;
};

#endif  // CORVAX_CORE_DOWNLOAD_CORVAX_DOWNLOAD_SINK_H_
