/*
 * Implements DiskFile and the file helpers on Linux. Opens refuse links, FIFOs and anything that
 * is not a regular file. writeNewFile removes the old entry, creates a new file exclusively,
 * writes the ranges in batches of vectored writes, optionally syncs, and unlinks the file on any
 * failure. Closing is never retried.
 */
#include "platform/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform_log.h"

namespace platform {

// A descriptor is never -1, so isOpen() can compare against this value.
const FileHandle kInvalidFileHandle = -1;

namespace {

// O_NOFOLLOW: a link planted at a store path must not send writes elsewhere.
// O_NONBLOCK: opening a FIFO must not wait for a peer; it is refused below.
int openNoFollow(const std::string& path, int flags) {
  int fd;
  do {
    // A signal can interrupt the open, so it is retried; a file it creates gets owner-only read
    // and write bits before umask.
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

constexpr size_t kBatch = 64;  // ranges per writev, well under IOV_MAX

// Writes every byte of `n` vectors, going on after short writes.
bool writeAll(int fd, struct iovec* vectors, int n) {
  for (;;) {
    // Empty vectors are skipped first, because a writev of nothing but empty vectors returns 0,
    // which the loop reads as failure.
    while (n > 0 && vectors->iov_len == 0) {
      vectors++;
      n--;
    }
    if (n == 0) return true;
    const ssize_t written = ::writev(fd, vectors, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    auto done = static_cast<size_t>(written);
    // Drops the vectors that were written in full and moves into one written in part. For example,
    // vectors of 10 and 20 bytes with 15 written leave the second at offset 5 with 15 bytes.
    while (n > 0 && done >= vectors->iov_len) {
      done -= vectors->iov_len;
      vectors++;
      n--;
    }
    if (n > 0) {
      vectors->iov_base = static_cast<char*>(vectors->iov_base) + done;
      vectors->iov_len -= done;
    }
  }
}

}  // namespace

bool DiskFile::open(bool allowReadOnly) {
  if (isOpen()) return true;
  readOnly_ = false;
  int fd = openNoFollow(path_, O_RDWR | O_CREAT);
  // Falls back to read-only only when the caller allows it and the read-write open was refused for
  // permission or a read-only filesystem.
  if (fd < 0 && allowReadOnly && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    fd = openNoFollow(path_, O_RDONLY);
    readOnly_ = fd >= 0;
  }
  // O_NOFOLLOW makes an open of a link fail with ELOOP.
  if (fd < 0 && errno == ELOOP) {
    PLATFORM_LOG(kLogError, "open", "refusing [%s]: a link, not a file", path_.c_str());
    return false;
  }
  if (fd < 0) {
    PLATFORM_LOG(kLogError, "open", "fail to open:[%s], %d", path_.c_str(), errno);
    return false;
  }
  struct stat st = {};
  // fstat checks the descriptor actually opened, not the path, which could change after the open.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    PLATFORM_LOG(kLogError, "open", "refusing [%s]: not a regular file", path_.c_str());
    ::close(fd);
    readOnly_ = false;
    return false;
  }
  // Regular files ignore O_NONBLOCK; clear it anyway so that nothing later
  // depends on that.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle_ = fd;
  PLATFORM_LOG(kLogInfo, "open", "open fd[%d], %s%s", handle_, path_.c_str(),
               readOnly_ ? " (read-only)" : "");
  return true;
}

bool DiskFile::close() {
  if (!isOpen()) return true;
  PLATFORM_LOG(kLogInfo, "close", "closing fd[%d], %s", handle_, path_.c_str());
  // Linux releases the descriptor even when close reports an error; retrying
  // could close a descriptor another thread has just been given.
  if (::close(handle_) != 0 && errno != EINTR) {
    PLATFORM_LOG(kLogError, "close", "fail to close [%s], %d", path_.c_str(), errno);
  }
  handle_ = kInvalidFileHandle;
  readOnly_ = false;
  return true;
}

bool DiskFile::length(size_t* size) const {
  struct stat st = {};
  if (!isOpen() || fstat(handle_, &st) != 0) return false;
  *size = static_cast<size_t>(st.st_size);
  return true;
}

bool writeNewFile(const std::string& path, const ByteRange* ranges, size_t count, bool sync) {
  // With the entry gone, O_EXCL makes the create fail rather than reuse anything that reappears at
  // the path.
  if (!removeFile(path)) return false;
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                S_IRUSR | S_IWUSR);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    PLATFORM_LOG(kLogError, "writeNewFile", "fail to create [%s], %d", path.c_str(), errno);
    return false;
  }
  bool ok = true;
  // For example, 130 ranges go out as writes of 64, 64 and 2 vectors.
  for (size_t first = 0; ok && first < count; first += kBatch) {
    struct iovec vectors[kBatch];
    int n = 0;
    for (size_t i = first; i < count && n < static_cast<int>(kBatch); i++, n++) {
      vectors[n].iov_base = const_cast<void*>(ranges[i].data);
      vectors[n].iov_len = ranges[i].size;
    }
    ok = writeAll(fd, vectors, n);
    if (!ok) PLATFORM_LOG(kLogError, "writeNewFile", "fail to write [%s], %d", path.c_str(), errno);
  }
  if (ok && sync && ::fdatasync(fd) != 0) {
    PLATFORM_LOG(kLogError, "writeNewFile", "fail to sync [%s], %d", path.c_str(), errno);
    ok = false;
  }
  if (::close(fd) != 0 && errno != EINTR) {
    PLATFORM_LOG(kLogError, "writeNewFile", "fail to close [%s], %d", path.c_str(), errno);
    ok = false;
  }
  // Removes a partly written file, so a failed write leaves nothing at the path.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

bool removeFile(const std::string& path) {
  // ENOENT counts as success, because nothing at the path is the wanted result.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  PLATFORM_LOG(kLogError, "removeFile", "fail to remove [%s], %d", path.c_str(), errno);
  return false;
}

}  // namespace platform
