#include "platform/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/byte_lock.h"
#include "platform/linux/mapped_ranges.h"
#include "platform/path_util.h"
#include "platform/platform_log.h"

namespace platform {

namespace {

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

bool MemoryFile::mmapFile() {
  // Populated: whoever maps a log reads all of it, and one call is far
  // cheaper than a page fault per page (above all in a virtual machine).
  // Populated read-only, then made writable: populating a writable shared
  // mapping readies every page for writing, which costs about twice the
  // first read of the whole file, while a log is mostly read and written
  // only at its end; a page is readied for writing when it is first written.
  // Only up to a bound: a large file is mostly room to grow into, and
  // populating all of it would make every open read (and keep resident)
  // pages no one asked for.
  constexpr size_t kPopulateLimit = size_t{64} << 20;
  const int populate = size_ <= kPopulateLimit ? MAP_POPULATE : 0;
  void* memory = mmap(nullptr, size_, PROT_READ, MAP_SHARED | populate, file_.handle(), 0);
  if (memory != MAP_FAILED && !file_.isReadOnly() &&
      mprotect(memory, size_, PROT_READ | PROT_WRITE) != 0) {
    PLATFORM_LOG(kLogError, "mprotect", "fail to make [%s] writable, %d", path().c_str(), errno);
    munmap(memory, size_);
    memory = MAP_FAILED;
  }
  if (memory == MAP_FAILED) {
    PLATFORM_LOG(kLogError, "mmap", "fail to mmap [%s], %d", path().c_str(), errno);
    memory_ = nullptr;
    return false;
  }
  memory_ = static_cast<uint8_t*>(memory);
  MappedRanges::add(memory_, size_, &faults_);
  PLATFORM_LOG(kLogInfo, "mmap", "mmap to address [%p], [%s]", static_cast<void*>(memory_),
               path().c_str());
  return true;
}

void MemoryFile::unmapView(size_t mappedSize) {
  if (memory_ == nullptr) return;
  MappedRanges::remove(memory_);
  if (munmap(memory_, mappedSize) != 0) {
    PLATFORM_LOG(kLogError, "truncate", "fail to munmap [%s], %d", path().c_str(), errno);
  }
  memory_ = nullptr;
}

bool MemoryFile::setFileLength(size_t size) {
  if (ftruncate(file_.handle(), static_cast<off_t>(size)) == 0) return true;
  PLATFORM_LOG(kLogError, "ftruncate", "fail to SetEndOfFile:%d", errno);
  return false;
}

bool MemoryFile::zeroFill(size_t start, size_t size) {
  return zeroFillFile(file_.handle(), start, size);
}

// A shared record lock on byte 1 (byte 0 is ProcessFileLock's); converting
// it to exclusive succeeds only when no other open file holds it.
bool MemoryFile::markInUse(bool alone) {
  constexpr off_t kInUseByte = 1;
  const int rc = setByteLock(file_.handle(), alone ? F_WRLCK : F_RDLCK, !alone, kInUseByte);
  if (rc != 0 && !alone) {
    PLATFORM_LOG(kLogError, "markInUse", "fail to lock [%s] in use, %d", path().c_str(), rc);
  }
  return rc == 0;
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

}  // namespace platform
