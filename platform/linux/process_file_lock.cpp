#include "platform/process_file_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/platform_log.h"

namespace platform {

namespace {

// Open-file-description locks: they belong to the open file, not to the
// process, so closing another descriptor of the same file does not drop them
// and two opens in one process exclude each other.
int setLock(FileHandle fd, short type, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace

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
    int rc = setLock(fd, F_UNLCK, false);
    if (rc != 0) {
      PLATFORM_LOG(kLogError, "platformLock", "fail to try unlock first fd=%d, error:%d", fd, rc);
    }
  }
  int rc = setLock(fd, type == kSharedLockType ? F_RDLCK : F_WRLCK, wait);
  if (rc == 0) return true;
  if (tryAgain != nullptr) *tryAgain = (rc == EAGAIN || rc == EACCES);
  if (wait) PLATFORM_LOG(kLogError, "platformLock", "fail to lock fd=%d, error:%d", fd, rc);
  if (unLockFirstIfNeeded) {
    int rc2 = setLock(fd, F_RDLCK, true);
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
    int rc = setLock(fd, F_RDLCK, true);
    if (rc == 0) return true;
    PLATFORM_LOG(kLogError, "platformUnLock", "fail to roll back to shared-lock, error:%d", rc);
  }
  int rc = setLock(fd, F_UNLCK, false);
  if (rc != 0) {
    PLATFORM_LOG(kLogError, "platformUnLock", "fail to unlock fd=%d, error:%d", fd, rc);
    return false;
  }
  return true;
}

}  // namespace platform
