#include "platform/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/path_util.h"
#include "platform/platform_log.h"
#include "platform/process_file_lock.h"

namespace platform {

namespace {

size_t roundUpToPages(size_t size) {
  const size_t page = pageSize();
  if (size < page) return page;
  return (size + page - 1) / page * page;
}

// Reserves the new blocks so that a full disk fails here rather than as a
// bus error on a later write through the mapping. Falls back to writing zeros
// on file systems without allocation support.
bool zeroFillFile(FileHandle fd, size_t start, size_t size) {
  if (size == 0) return true;
  int rc = posix_fallocate(fd, static_cast<off_t>(start), static_cast<off_t>(size));
  if (rc == 0) return true;
  if (rc != EOPNOTSUPP && rc != EINVAL) {
    PLATFORM_LOG(kLogError, "zeroFillFile", "fail to write fd[%d], error:%d", fd, rc);
    return false;
  }
  static const char kZeros[4096] = {};
  size_t done = 0;
  while (done < size) {
    const size_t chunk = std::min(sizeof(kZeros), size - done);
    ssize_t written = pwrite(fd, kZeros, chunk, static_cast<off_t>(start + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      PLATFORM_LOG(kLogError, "zeroFillFile", "fail to write fd[%d], error:%d", fd, errno);
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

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

  // Another process may be sizing the same file right now.
  ProcessFileLock fileLock(&file_);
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

bool MemoryFile::mmapFile() {
  const int protection = file_.isReadOnly() ? PROT_READ : PROT_READ | PROT_WRITE;
  void* memory = mmap(nullptr, size_, protection, MAP_SHARED, file_.handle(), 0);
  if (memory == MAP_FAILED) {
    PLATFORM_LOG(kLogError, "mmap", "fail to mmap [%s], %d", path().c_str(), errno);
    memory_ = nullptr;
    return false;
  }
  memory_ = static_cast<uint8_t*>(memory);
  PLATFORM_LOG(kLogInfo, "mmap", "mmap to address [%p], [%s]", static_cast<void*>(memory_),
               path().c_str());
  return true;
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
  size_ = roundUpToPages(size);
  if (size_ == oldSize && memory_ != nullptr) return true;

  if (memory_ != nullptr) {
    if (munmap(memory_, oldSize) != 0) {
      PLATFORM_LOG(kLogError, "truncate", "fail to munmap [%s], %d", path().c_str(), errno);
    }
    memory_ = nullptr;
  }

  bool ok = true;
  if (ftruncate(file_.handle(), static_cast<off_t>(size_)) != 0) {
    PLATFORM_LOG(kLogError, "ftruncate", "fail to SetEndOfFile:%d", errno);
    PLATFORM_LOG(kLogError, "truncate", "fail to truncate [%s] to size %zu", path().c_str(), size_);
    ok = false;
  } else if (size_ > oldSize && !zeroFillFile(file_.handle(), oldSize, size_ - oldSize)) {
    PLATFORM_LOG(kLogError, "truncate", "fail to zeroFile [%s] to size %zu", path().c_str(), size_);
    // Give the disk back so the file matches the size we keep.
    if (ftruncate(file_.handle(), static_cast<off_t>(oldSize)) != 0) {
      PLATFORM_LOG(kLogError, "ftruncate", "fail to SetEndOfFile:%d", errno);
    }
    ok = false;
  }
  if (!ok) size_ = oldSize;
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

bool MemoryFile::msync(SyncFlag flag) {
  if (memory_ == nullptr) return false;
  if (file_.isReadOnly()) return true;
  if (::msync(memory_, size_, flag == kSyncSync ? MS_SYNC : MS_ASYNC) != 0) {
    PLATFORM_LOG(kLogError, "msync", "fail to msync [%s]:%d", path().c_str(), errno);
    return false;
  }
  return true;
}

void MemoryFile::clearMemoryCache() {
  doCleanMemoryCache(true);
}

void MemoryFile::doCleanMemoryCache(bool forceCloseFile) {
  if (memory_ != nullptr) {
    munmap(memory_, size_);
    memory_ = nullptr;
  }
  size_ = 0;
  if (forceCloseFile) file_.close();
}

size_t MemoryFile::getActualFileSize() const {
  size_t size = 0;
  if (!file_.length(&size)) return 0;
  return size;
}

}  // namespace platform
