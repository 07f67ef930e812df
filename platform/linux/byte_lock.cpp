#include "platform/linux/byte_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace platform {

// Sets or clears a one-byte open-file-description lock through fcntl, retrying while a signal
// interrupts the call.
int setByteLock(int fd, short type, bool wait, off_t offset) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  // Only byte `offset` is locked, so different offsets behave as separate locks.
  lock.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace platform
