// The record lock both the store's file lock and the named mutex rest on.
#ifndef VANTRY_PLATFORM_LINUX_BYTE_LOCK_H_
#define VANTRY_PLATFORM_LINUX_BYTE_LOCK_H_

#include <sys/types.h>

namespace platform {

// Sets (F_RDLCK, F_WRLCK) or clears (F_UNLCK) an open-file-description lock
// on byte `offset` of `fd`, waiting for it with `wait`. Such locks belong to the
// open file, not to the process: closing another descriptor of the same file
// does not drop them, two opens in one process exclude each other, and the
// kernel drops them when the holder dies. 0 or the system's error number
// (EAGAIN or EACCES when the lock is held elsewhere and `wait` is false).
int setByteLock(int fd, short type, bool wait, off_t offset = 0);

}  // namespace platform

#endif  // VANTRY_PLATFORM_LINUX_BYTE_LOCK_H_
