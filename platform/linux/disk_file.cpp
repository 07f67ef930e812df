#include "platform/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/platform_log.h"

namespace platform {

const FileHandle kInvalidFileHandle = -1;

DiskFile::DiskFile(std::string path) : path_(std::move(path)), handle_(kInvalidFileHandle) {}

DiskFile::~DiskFile() {
  close();
}

bool DiskFile::open() {
  if (isOpen()) return true;
  handle_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (handle_ < 0) {
    handle_ = kInvalidFileHandle;
    PLATFORM_LOG(kLogError, "open", "fail to open:[%s], %d", path_.c_str(), errno);
    return false;
  }
  PLATFORM_LOG(kLogInfo, "open", "open fd[%d], %s", handle_, path_.c_str());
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
  return true;
}

bool DiskFile::length(size_t* size) const {
  struct stat st = {};
  if (!isOpen() || fstat(handle_, &st) != 0) return false;
  *size = static_cast<size_t>(st.st_size);
  return true;
}

}  // namespace platform
