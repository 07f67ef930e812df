#include "platform/process_file_lock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/platform_log.h"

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
  gaveUp_ = false;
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
    const bool locked = waitForLock(type, unLockFirstIfNeeded, tryAgain);
    waitObserver_(-1);
    if (!locked) return false;
    countHold(type);
    return true;
  }
  const bool locked = wait ? waitForLock(type, unLockFirstIfNeeded, tryAgain)
                           : platformLock(type, false, unLockFirstIfNeeded, tryAgain);
  if (!locked) return false;
  countHold(type);
  return true;
}

bool ProcessFileLock::waitForLock(LockType type, bool unLockFirstIfNeeded, bool* tryAgain) {
  const int limitMs = waitLimit_ ? waitLimit_() : 0;
  if (limitMs <= 0) return platformLock(type, true, unLockFirstIfNeeded, tryAgain);
  // The system's waits cannot be bounded, so this polls. The upgrade's
  // shared hold goes first, and is not waited for again on failure: that
  // wait would have no bound either.
  if (unLockFirstIfNeeded) platformUnLock(false);
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(limitMs);
  // Short first, so that a holder letting go for a moment is noticed.
  auto pause = std::chrono::microseconds(20);
  for (;;) {
    bool again = false;
    if (platformLock(type, false, false, &again)) return true;
    if (!again) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      const int64_t holder = platformLockHolder(type);
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      if (tryAgain != nullptr) *tryAgain = true;
      gaveUp_ = true;
      if (onGiveUp_) {
        onGiveUp_(static_cast<int>(waited.count()), holder);
      } else {
        PLATFORM_LOG(kLogError, "platformLock",
                     "gave up waiting %lld ms for the lock on byte %u, held by process %lld",
                     static_cast<long long>(waited.count()), byte_, static_cast<long long>(holder));
      }
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(500));
  }
  if (unLockFirstIfNeeded && !platformLock(kSharedLockType, false, false, nullptr)) {
    PLATFORM_LOG(kLogError, "platformLock",
                 "lost the shared hold on byte %u after a failed upgrade", byte_);
  }
  return false;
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
