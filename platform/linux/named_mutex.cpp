#include "platform/named_mutex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/named_object.h"

namespace platform {

namespace {

// The lock is an open-file-description record lock on byte 0 of a named
// shared-memory object: it belongs to the open object, so separate
// NamedMutex objects exclude each other even in one process, and the kernel
// drops it when the holding process dies.
int setLock(int fd, short type, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return errno == EACCES ? EWOULDBLOCK : errno;
  }
  return 0;
}

}  // namespace

NamedMutex::~NamedMutex() {
  close();
}

int NamedMutex::open(const std::string& name) {
  close();
  const std::string sys = named_object::systemName(name);
  const int fd = named_object::acquire(sys, true);
  if (fd < 0) return -fd;
  fd_ = fd;
  system_name_ = sys;
  return 0;
}

int NamedMutex::lock() {
  if (fd_ < 0) return EBADF;
  thread_lock_.lock();
  const int err = setLock(fd_, F_WRLCK, true);
  if (err != 0) thread_lock_.unlock();
  return err;
}

int NamedMutex::tryLock() {
  if (fd_ < 0) return EBADF;
  if (!thread_lock_.try_lock()) return EWOULDBLOCK;
  const int err = setLock(fd_, F_WRLCK, false);
  if (err != 0) thread_lock_.unlock();
  return err;
}

void NamedMutex::unlock() {
  if (fd_ < 0) return;
  setLock(fd_, F_UNLCK, false);
  thread_lock_.unlock();
}

void NamedMutex::close() {
  named_object::release(fd_, system_name_);
  fd_ = -1;
}

}  // namespace platform
