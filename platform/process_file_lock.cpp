#include "platform/process_file_lock.h"

namespace platform {

// Holds are counted here; only the first hold and the last release reach the
// system (platformLock / platformUnLock, one implementation per system).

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
  if (wait && waitObserver_) {
    // An upgrade lets go of its shared hold first, so it cannot simply try.
    if (!unLockFirstIfNeeded && platformLock(type, false, false, nullptr)) {
      countHold(type);
      return true;
    }
    waitObserver_(1);
    const bool locked = platformLock(type, true, unLockFirstIfNeeded, tryAgain);
    waitObserver_(-1);
    if (!locked) return false;
    countHold(type);
    return true;
  }
  if (!platformLock(type, wait, unLockFirstIfNeeded, tryAgain)) return false;
  countHold(type);
  return true;
}

void ProcessFileLock::countHold(LockType type) {
  if (type == kSharedLockType) {
    sharedLockCount_++;
  } else {
    exclusiveLockCount_++;
  }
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

}  // namespace platform
