#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

std::string systemName(const std::string& name) {
  std::string out = "/";
  for (char c : name) out += (c == '\\' || c == '/') ? '_' : c;
  return out;
}

}  // namespace

// The lock is a flock on a named shared-memory object: flock belongs to the
// open file, so separate objects exclude each other, and the kernel drops it
// when the holding process dies. The name itself is never removed, so every
// holder always locks the same object.
NamedMutex::~NamedMutex() {
  close();
}

int NamedMutex::open(const std::string& name) {
  close();
  int fd = ::shm_open(systemName(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  fd_ = fd;
  return 0;
}

int NamedMutex::lock() {
  if (fd_ < 0) return EBADF;
  thread_lock_.lock();
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int err = errno;
      thread_lock_.unlock();
      return err;
    }
  }
  return 0;
}

int NamedMutex::tryLock() {
  if (fd_ < 0) return EBADF;
  if (!thread_lock_.try_lock()) return EWOULDBLOCK;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) {
      int err = errno;
      thread_lock_.unlock();
      return err;
    }
  }
  return 0;
}

void NamedMutex::unlock() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  thread_lock_.unlock();
}

void NamedMutex::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace platform
