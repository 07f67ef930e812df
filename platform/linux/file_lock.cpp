/*
 * Opens or creates a lock file as an int64 handle holding its descriptor, then takes a
 * non-blocking exclusive flock, drops it and closes it. Callers open first and pass the handle to
 * the rest; a failed open gives kInvalidLockHandle and the strerror text.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

int64_t openLockFile(const std::string& path, std::string* error) {
  // Created with mode 0644 when missing; O_CLOEXEC keeps the descriptor out of programs started by
  // exec.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error != nullptr) *error = std::strerror(errno);
    return kInvalidLockHandle;
  }
  return fd;
}

// flock locks belong to the open file description, not to the process.
bool tryLockFileExclusive(int64_t handle) {
  int rc = 0;
  // Retried only when a signal interrupts the call; a lock held elsewhere fails at once and
  // returns false.
  do {
    rc = ::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool unlockFile(int64_t handle, int* errorCode) {
  if (::flock(static_cast<int>(handle), LOCK_UN) == 0) return true;
  if (errorCode != nullptr) *errorCode = errno;
  return false;
}

bool closeLockFile(int64_t handle, int* errorCode) {
  if (::close(static_cast<int>(handle)) == 0) return true;
  if (errorCode != nullptr) *errorCode = errno;
  return false;
}

}  // namespace platform
