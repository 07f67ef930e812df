#include "platform/process_file_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/linux/byte_lock.h"
#include "platform/platform_log.h"

namespace platform {

bool ProcessFileLock::platformLock(LockType type, bool wait, bool unLockFirstIfNeeded,
                                   bool* tryAgain) {
  const FileHandle fd = file_->handle();
  if (unLockFirstIfNeeded) {
    // Two holders upgrading in place would wait on each other for ever; let
    // go of the shared hold first. Another process may get in between.
    int rc = setByteLock(fd, F_UNLCK, false, byte_);
    if (rc != 0) {
      PLATFORM_LOG(kLogError, "platformLock", "fail to try unlock first fd=%d, error:%d", fd, rc);
    }
  }
  int rc = setByteLock(fd, type == kSharedLockType ? F_RDLCK : F_WRLCK, wait, byte_);
  if (rc == 0) return true;
  if (tryAgain != nullptr) *tryAgain = (rc == EAGAIN || rc == EACCES);
  if (wait) PLATFORM_LOG(kLogError, "platformLock", "fail to lock fd=%d, error:%d", fd, rc);
  if (unLockFirstIfNeeded) {
    int rc2 = setByteLock(fd, F_RDLCK, true, byte_);
    if (rc2 != 0) {
      PLATFORM_LOG(kLogError, "platformLock", "fail to recover shared-lock fd=%d, error:%d", fd,
                   rc2);
    }
  }
  return false;
}

bool ProcessFileLock::platformUnLock(bool unlockToSharedLock) {
  const FileHandle fd = file_->handle();
  if (unlockToSharedLock) {
    // Re-locking the byte as shared converts the exclusive lock atomically,
    // so no other writer can slip in during the downgrade.
    int rc = setByteLock(fd, F_RDLCK, true, byte_);
    if (rc == 0) return true;
    PLATFORM_LOG(kLogError, "platformUnLock", "fail to roll back to shared-lock, error:%d", rc);
  }
  int rc = setByteLock(fd, F_UNLCK, false, byte_);
  if (rc != 0) {
    PLATFORM_LOG(kLogError, "platformUnLock", "fail to unlock fd=%d, error:%d", fd, rc);
    return false;
  }
  return true;
}

}  // namespace platform
