/*
 * Gives a mutex shared across processes through a named object. open acquires the object. lock and
 * tryLock first take thread_lock_ in this process, then a write record lock on byte 0; unlock
 * releases them in the reverse order. A failure after thread_lock_ is taken gives it back, so
 * callers see the two locks as one.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/byte_lock.h"
#include "platform/linux/named_object.h"

namespace platform {

namespace {

// A record lock on byte 0 of a named shared-memory object, so separate
// NamedMutex objects exclude each other even in one process.
int setLock(int fd, short type, bool wait) {
  const int err = setByteLock(fd, type, wait);
  // Folds both busy codes fcntl can report into EWOULDBLOCK, the code tryLock also gives for a
  // busy thread_lock_.
  return err == EACCES || err == EAGAIN ? EWOULDBLOCK : err;
}

}  // namespace

NamedMutex::~NamedMutex() {
  close();
}

int NamedMutex::open(const std::string& name) {
  // Drops any object held before, so reopening under another name keeps only the new one.
  close();
  const std::string sys = named_object::systemName(name);
  const int fd = named_object::acquire(sys, true);
  // acquire returns -errno, so negating it gives the error code, e.g. -ENOENT becomes ENOENT.
  if (fd < 0) return -fd;
  fd_ = fd;
  system_name_ = sys;
  return 0;
}

int NamedMutex::lock() {
  if (fd_ < 0) return EBADF;
  // Taken first, so threads of this process queue here rather than on the record lock.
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
