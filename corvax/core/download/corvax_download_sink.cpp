/*
 * Streams a download into its target file through a fixed pool of blocks. The caller's thread
 * fills one block with append and hands each full block to a writer thread, which writes it, feeds
 * it to the MD5 state and returns it to the spare list. startOver or continueExisting must run
 * first, because open starts the writer and supplies the filling block; until then append and
 * flush return false. close flushes, stops the writer and finishes the digest. Both threads share
 * the mutex and condition variable, which guard the queue, the spare list, the pending count and
 * the first write failure; that failure refuses any further hand-over.
 */
#include "corvax/core/download/corvax_download_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "corvax/core/Util/corvax_util.h"

CorvaxDownloadSink::CorvaxDownloadSink(std::string path) : path_(std::move(path)) {}

CorvaxDownloadSink::~CorvaxDownloadSink() {
  // The writer is stopped and joined so it never runs on after the stream and blocks it uses are
  // destroyed.
  shutDown();
}

std::string CorvaxDownloadSink::failure() const {
  platform::MutexLock guard(&mutex_);
  return failure_;
}

bool CorvaxDownloadSink::diskFull() const {
  platform::MutexLock guard(&mutex_);
#ifdef EDQUOT
  // EDQUOT is defined only on some platforms; both it and ENOSPC count as a full disk.
  if (failureErrno_ == EDQUOT) return true;
#endif
  return failureErrno_ == ENOSPC;
}

void CorvaxDownloadSink::shutDown() {
  {
    platform::MutexLock guard(&mutex_);
    // Set under the lock so the notified writer sees it. The writer still writes whatever is
    // queued before it returns.
    stopping_ = true;
  }
  changed_.NotifyAll();
  if (writer_.joinable()) writer_.join();
  if (out_.is_open()) out_.close();
}

bool CorvaxDownloadSink::open(std::ios::openmode mode, uint64_t existing) {
  // A running writer is stopped first, so out_ belongs to this thread while it is reopened.
  shutDown();
  out_.clear();
  // Unbuffered: whole blocks are handed over.
  out_.rdbuf()->pubsetbuf(nullptr, 0);
  // errno is cleared and read straight after open so the failure text names this open's cause; it
  // stays 0 when nothing set it.
  errno = 0;
  out_.open(CorvaxUtil::toFsPath(path_), mode | std::ios::binary);
  const int openErrno = errno;
  platform::MutexLock guard(&mutex_);
  queued_.clear();
  pending_ = 0;
  stopping_ = false;
  // size_ starts at the bytes already in the file, so size() counts the whole file and not only
  // this run's bytes.
  size_ = existing;
  used_ = 0;
  digest_.clear();
  if (!out_.is_open()) {
    failure_ = "cannot open target file " + path_ + ": " + std::strerror(openErrno);
    failureErrno_ = openErrno;
    return false;
  }
  failure_.clear();
  failureErrno_ = 0;
  // Counts a filling block kept from an earlier open, so the pool never grows past kBlocks across
  // reopenings.
  while (spare_.size() + (filling_ ? 1 : 0) < kBlocks)
    spare_.push_back(std::make_unique<Block>(kBlock));
  if (!filling_) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  // The writer starts only after every field is reset, so it never sees the previous run's state.
  writer_ = std::thread([this] { writeLoop(); });
  return true;
}

bool CorvaxDownloadSink::startOver() {
  std::error_code ec;
  const auto fsPath = CorvaxUtil::toFsPath(path_);
  // symlink_status looks at the link itself. Removing the link lets the truncating open create a
  // new file instead of writing through it.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(fsPath, ec))) {
    std::filesystem::remove(fsPath, ec);
  }
  shutDown();
  md5_.reset();
  return open(std::ios::out | std::ios::trunc, 0);
}

bool CorvaxDownloadSink::continueExisting() {
  std::error_code ec;
  const auto fsPath = CorvaxUtil::toFsPath(path_);
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(fsPath, ec))) return false;
  std::ifstream in(fsPath, std::ios::binary);
  if (!in.is_open()) return false;
  // The writer is stopped before md5_ is reset and fed here, because the writer updates the same
  // state.
  shutDown();
  md5_.reset();
  uint64_t existing = 0;
  std::vector<char> buffer(kBlock);
  // The existing bytes go through the MD5 state the writer later continues, so close yields the
  // digest of the whole file. Example: a 600 KiB file is read as 256, 256 and 88 KiB, and existing
  // becomes 614400.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    md5_.update(buffer.data(), static_cast<size_t>(got));
    existing += static_cast<uint64_t>(got);
  }
  // A short final read sets only eof and fail, so only bad() marks a read error.
  if (in.bad()) return false;
  return open(std::ios::out | std::ios::app, existing);
}

bool CorvaxDownloadSink::append(const char* data, size_t length) {
  if (!filling_) return false;
  while (length > 0) {
    // Copies at most the room left in the block. Example: with used_ at 200 KiB and 100 KiB of
    // data, 56 KiB fill the block, it is handed over, and 44 KiB start the next one.
    const size_t take = std::min(length, kBlock - used_);
    std::memcpy(filling_->data() + used_, data, take);
    used_ += take;
    size_ += take;
    data += take;
    length -= take;
    if (used_ == kBlock && !handOver()) return false;
  }
  return true;
}

bool CorvaxDownloadSink::handOver() {
  platform::MutexLock guard(&mutex_);
  if (!failure_.empty()) return false;
  // Shrunk to the bytes it holds, so a partial last block is written at its real length.
  filling_->resize(used_);
  queued_.push_back(std::move(filling_));
  ++pending_;
  changed_.NotifyAll();
  // Waits for a free block only when the writer is behind by all of them.
  while (spare_.empty() && failure_.empty()) changed_.Wait(&mutex_);
  if (!failure_.empty()) return false;
  filling_ = std::move(spare_.back());
  spare_.pop_back();
  // Spare blocks come back shrunk, so each is grown to kBlock before it is filled again.
  filling_->resize(kBlock);
  used_ = 0;
  return true;
}

bool CorvaxDownloadSink::flush() {
  if (!filling_) return false;
  if (used_ > 0 && !handOver()) return false;
  platform::MutexLock guard(&mutex_);
  while (pending_ > 0 && failure_.empty()) changed_.Wait(&mutex_);
  return failure_.empty();
}

bool CorvaxDownloadSink::close() {
  const bool flushed = flush();
  const bool wasOpen = out_.is_open();
  shutDown();
  if (!wasOpen || !flushed) return false;
  // A failing close sets the stream's fail state, so a failure in the final close is reported too.
  if (!out_) {
    platform::MutexLock guard(&mutex_);
    failure_ = "cannot write target file " + path_;
    return false;
  }
  digest_ = md5_.finish();
  return true;
}

void CorvaxDownloadSink::writeLoop() {
  for (;;) {
    std::unique_ptr<Block> block;
    {
      platform::MutexLock guard(&mutex_);
      while (queued_.empty() && !stopping_) changed_.Wait(&mutex_);
      // Reached only when stopping with nothing queued, so every queued block is written before
      // the thread exits.
      if (queued_.empty()) return;
      block = std::move(queued_.front());
      queued_.pop_front();
    }
    errno = 0;
    out_.write(block->data(), static_cast<std::streamsize>(block->size()));
    const bool written = static_cast<bool>(out_);
    if (written) md5_.update(block->data(), block->size());
    const int error = errno;
    {
      platform::MutexLock guard(&mutex_);
      if (!written && failure_.empty()) {
        failure_ = "cannot write target file " + path_ + ": " + std::strerror(error);
        failureErrno_ = error;
      }
      // The block returns whether or not it was written. The notify wakes handOver waiting for a
      // spare and flush waiting for pending_ to reach 0.
      spare_.push_back(std::move(block));
      --pending_;
    }
    changed_.NotifyAll();
  }
}
