#include "platform/process_file_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/linux/byte_lock.h"
#include "platform/platform_log.h"

namespace platform {

bool ProcessFileLock::lock(LockType type) {
  return doLock(type, true, nullptr);
}

bool ProcessFileLock::try_lock(LockType type, bool* tryAgain) {
  return doLock(type, false, tryAgain);
}

bool ProcessFileLock::doLock(LockType type, bool wait, bool* tryAgain) {
  if (file_ == nullptr || !file_->isOpen()) return false;
  bool unLockFirstIfNeeded = false;
  if (type == kSharedLockType) {
    // A shared or exclusive hold already covers a shared request.
    if (sharedLockCount_ > 0 || exclusiveLockCount_ > 0) {
      sharedLockCount_++;
      return true;
    }
  } else {
    if (exclusiveLockCount_ > 0) {
      exclusiveLockCount_++;
      return true;
    }
    unLockFirstIfNeeded = sharedLockCount_ > 0;
  }
  if (!platformLock(type, wait, unLockFirstIfNeeded, tryAgain)) return false;
  if (type == kSharedLockType) {
    sharedLockCount_++;
  } else {
    exclusiveLockCount_++;
  }
  return true;
}

bool ProcessFileLock::platformLock(LockType type, bool wait, bool unLockFirstIfNeeded,
                                   bool* tryAgain) {
  const FileHandle fd = file_->handle();
  if (unLockFirstIfNeeded) {
    // Two holders upgrading in place would wait on each other for ever; let
    // go of the shared hold first. Another process may get in between.
    int rc = setByteLock(fd, F_UNLCK, false);
    if (rc != 0) {
      PLATFORM_LOG(kLogError, "platformLock", "fail to try unlock first fd=%d, error:%d", fd, rc);
    }
  }
  int rc = setByteLock(fd, type == kSharedLockType ? F_RDLCK : F_WRLCK, wait);
  if (rc == 0) return true;
  if (tryAgain != nullptr) *tryAgain = (rc == EAGAIN || rc == EACCES);
  if (wait) PLATFORM_LOG(kLogError, "platformLock", "fail to lock fd=%d, error:%d", fd, rc);
  if (unLockFirstIfNeeded) {
    int rc2 = setByteLock(fd, F_RDLCK, true);
    if (rc2 != 0) {
      PLATFORM_LOG(kLogError, "platformLock", "fail to recover shared-lock fd=%d, error:%d", fd,
                   rc2);
    }
  }
  return false;
}

bool ProcessFileLock::unlock(LockType type) {
  if (file_ == nullptr || !file_->isOpen()) return false;
  bool unlockToSharedLock = false;
  if (type == kSharedLockType) {
    if (sharedLockCount_ == 0) return false;
    if (sharedLockCount_ > 1 || exclusiveLockCount_ > 0) {
      sharedLockCount_--;
      return true;
    }
  } else {
    if (exclusiveLockCount_ == 0) return false;
    if (exclusiveLockCount_ > 1) {
      exclusiveLockCount_--;
      return true;
    }
    unlockToSharedLock = sharedLockCount_ > 0;
  }
  if (!platformUnLock(unlockToSharedLock)) return false;
  if (type == kSharedLockType) {
    sharedLockCount_--;
  } else {
    exclusiveLockCount_--;
  }
  return true;
}

bool ProcessFileLock::platformUnLock(bool unlockToSharedLock) {
  const FileHandle fd = file_->handle();
  if (unlockToSharedLock) {
    // Re-locking the byte as shared converts the exclusive lock atomically,
    // so no other writer can slip in during the downgrade.
    int rc = setByteLock(fd, F_RDLCK, true);
    if (rc == 0) return true;
    PLATFORM_LOG(kLogError, "platformUnLock", "fail to roll back to shared-lock, error:%d", rc);
  }
  int rc = setByteLock(fd, F_UNLCK, false);
  if (rc != 0) {
    PLATFORM_LOG(kLogError, "platformUnLock", "fail to unlock fd=%d, error:%d", fd, rc);
    return false;
  }
  return true;
}

}  // namespace platform
