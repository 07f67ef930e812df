#include "platform/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform_log.h"

namespace platform {

const FileHandle kInvalidFileHandle = -1;

namespace {

// O_NOFOLLOW: a link planted at a store path must not send writes elsewhere.
// O_NONBLOCK: opening a FIFO must not wait for a peer; it is refused below.
int openNoFollow(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool DiskFile::open(bool allowReadOnly) {
  if (isOpen()) return true;
  readOnly_ = false;
  int fd = openNoFollow(path_, O_RDWR | O_CREAT);
  if (fd < 0 && allowReadOnly && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    fd = openNoFollow(path_, O_RDONLY);
    readOnly_ = fd >= 0;
  }
  if (fd < 0 && errno == ELOOP) {
    PLATFORM_LOG(kLogError, "open", "refusing [%s]: a link, not a file", path_.c_str());
    return false;
  }
  if (fd < 0) {
    PLATFORM_LOG(kLogError, "open", "fail to open:[%s], %d", path_.c_str(), errno);
    return false;
  }
  struct stat st = {};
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

bool removeFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  PLATFORM_LOG(kLogError, "removeFile", "fail to remove [%s], %d", path.c_str(), errno);
  return false;
}

}  // namespace platform
