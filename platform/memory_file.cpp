#include "platform/memory_file.h"

#include <algorithm>
#include <utility>

#include "platform/path_util.h"
#include "platform/platform_log.h"
#include "platform/process_file_lock.h"

namespace platform {

namespace {

// Held while a file is sized and mapped. A byte of its own: byte 0 of a
// store's meta file is the store's lock, which a writer keeps between
// writes, and opening must not wait for that.
constexpr unsigned kSizingByte = 2;

}  // namespace

// Mapping, unmapping, sizing and flushing the file are the system's part and
// live beside each system's calls.

MemoryFile::MemoryFile(std::string path, size_t expectedCapacity, bool allowReadOnly)
    : file_(std::move(path)), allowReadOnly_(allowReadOnly) {
  reloadFromFile(expectedCapacity);
}

MemoryFile::~MemoryFile() {
  doCleanMemoryCache(true);
}

void MemoryFile::reloadFromFile(size_t expectedCapacity) {
  if (isFileValid()) {
    PLATFORM_LOG(kLogWarning, "reloadFromFile",
                 "calling reloadFromFile while the cache [%s] is still valid", path().c_str());
    doCleanMemoryCache(true);
  }
  if (!file_.open(allowReadOnly_)) return;
  // Waits while another process shrinks the file.
  markInUse(false);

  // Another process may be sizing the same file right now.
  ProcessFileLock fileLock(&file_, kSizingByte);
  ProcessLockGuard guard(&fileLock, file_.isReadOnly() ? kSharedLockType : kExclusiveLockType);

  file_.length(&size_);
  if (file_.isReadOnly()) {
    // Nothing can be sized here: map what there is.
    if (size_ == 0 || !mmapFile()) doCleanMemoryCache(true);
    return;
  }
  const size_t page = pageSize();
  const size_t expectedSize = roundUpToPages(expectedCapacity);
  if (size_ < expectedSize || size_ % page != 0) {
    const size_t roundSize = std::max(expectedSize, (size_ / page + 1) * page);
    truncate(roundSize);
  } else if (!mmapFile()) {
    doCleanMemoryCache(true);
  }
}

bool MemoryFile::truncate(size_t size) {
  if (!file_.isOpen()) return false;
  if (size == size_) return true;
  if (file_.isReadOnly()) {
    PLATFORM_LOG(kLogError, "truncate", "fail to truncate [%s] to size %zu: opened read-only",
                 path().c_str(), size);
    return false;
  }
  const size_t oldSize = size_;
  const size_t newSize = roundUpToPages(size);
  if (newSize == oldSize && memory_ != nullptr) return true;
  // No mapping, in any process, may ever reach past the end of the file.
  const bool shrinking = newSize < oldSize;
  if (shrinking && !markInUse(true)) {
    PLATFORM_LOG(kLogInfo, "truncate", "not shrinking [%s] to size %zu: mapped elsewhere too",
                 path().c_str(), newSize);
    return false;
  }
  size_ = newSize;

  // No system resizes a file under this process's own view of it.
  unmapView(oldSize);
  bool ok = true;
  if (!setFileLength(size_)) {
    PLATFORM_LOG(kLogError, "truncate", "fail to truncate [%s] to size %zu", path().c_str(), size_);
    ok = false;
  } else if (size_ > oldSize && !zeroFill(oldSize, size_ - oldSize)) {
    PLATFORM_LOG(kLogError, "truncate", "fail to zeroFile [%s] to size %zu", path().c_str(), size_);
    // Give the disk back so the file matches the size we keep.
    setFileLength(oldSize);
    ok = false;
  }
  if (!ok) size_ = oldSize;
  if (shrinking) markInUse(false);
  if (size_ == 0) {
    doCleanMemoryCache(true);
    return false;
  }
  if (!mmapFile()) {
    doCleanMemoryCache(true);
    return false;
  }
  return ok;
}

void MemoryFile::clearMemoryCache() {
  doCleanMemoryCache(true);
}

void MemoryFile::doCleanMemoryCache(bool forceCloseFile) {
  unmapView(size_);
  size_ = 0;
  if (forceCloseFile) file_.close();
}

bool MemoryFile::takeFault() {
  const uint32_t faults = faults_.load(std::memory_order_relaxed);
  if (faults == faultsSeen_) return false;
  faultsSeen_ = faults;
  return true;
}

void MemoryFile::remap() {
  if (!file_.isOpen()) return;
  unmapView(size_);
  size_ = 0;
  ProcessFileLock fileLock(&file_, kSizingByte);
  ProcessLockGuard guard(&fileLock, file_.isReadOnly() ? kSharedLockType : kExclusiveLockType);
  file_.length(&size_);
  if (!file_.isReadOnly() && (size_ == 0 || size_ % pageSize() != 0)) {
    // Nothing is mapped: this grows the file from its length now and maps it.
    truncate(roundUpToPages(size_));
    return;
  }
  if (size_ == 0 || !mmapFile()) {
    memory_ = nullptr;
    size_ = 0;
  }
}

size_t MemoryFile::getActualFileSize() const {
  size_t size = 0;
  if (!file_.length(&size)) return 0;
  return size;
}

}  // namespace platform
