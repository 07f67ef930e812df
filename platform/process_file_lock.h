// A shared/exclusive lock between processes on one byte of an open file.
// Holds are counted per object, so nested locking costs no system call; the
// lock belongs to the open file, so two objects on two opens of one file
// exclude each other exactly like two processes do.
#ifndef PLATFORM_PROCESS_FILE_LOCK_H_
#define PLATFORM_PROCESS_FILE_LOCK_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/disk_file.h"

namespace platform {

enum LockType : int { kSharedLockType = 0, kExclusiveLockType = 1 };

class ProcessFileLock {
 public:
  // Locks byte `byte` of whatever handle `file` has open at the time of
  // each call.
  explicit ProcessFileLock(const DiskFile* file, unsigned byte = 0) : file_(file), byte_(byte) {}
  ProcessFileLock(const ProcessFileLock&) = delete;
  ProcessFileLock& operator=(const ProcessFileLock&) = delete;

  // Waits for the lock. Upgrading shared to exclusive releases the shared
  // hold first, so callers re-check what they read under it.
  bool lock(LockType type);
  // Does not wait; *tryAgain tells a conflict from a failure.
  bool try_lock(LockType type, bool* tryAgain = nullptr);
  // Fails without touching the file when `type` is not held.
  bool unlock(LockType type);

  size_t sharedLockCount() const { return sharedLockCount_; }
  size_t exclusiveLockCount() const { return exclusiveLockCount_; }

  // Told +1 before a lock() waits behind another holder and -1 once the
  // wait is over, so that a holder who keeps its lock between calls can
  // learn that someone waits. lock() first tries without waiting.
  void setWaitObserver(std::function<void(int)> observer) { waitObserver_ = std::move(observer); }

  // Bounds lock()'s waits: `limitMs` is asked as a wait begins (0 or less:
  // no bound). A wait that runs out fails and tells `gaveUp` how long it
  // waited and which process held the lock, where the system says (-1 when
  // it does not). A stopped holder would otherwise stall every caller.
  void setWaitLimit(std::function<int()> limitMs,
                    std::function<void(int waitedMs, int64_t holder)> gaveUp) {
    waitLimit_ = std::move(limitMs);
    onGiveUp_ = std::move(gaveUp);
  }
  // Whether the last lock() failed because its wait ran out (and not, say,
  // for want of an open file).
  bool gaveUp() const { return gaveUp_; }

 private:
  bool doLock(LockType type, bool wait, bool* tryAgain);
  bool platformLock(LockType type, bool wait, bool unLockFirstIfNeeded, bool* tryAgain);
  bool waitForLock(LockType type, bool unLockFirstIfNeeded, bool* tryAgain);
  // Another holder of the byte in a way that conflicts with `type`; -1 when
  // the system does not say.
  int64_t platformLockHolder(LockType type) const;
  bool platformUnLock(bool unlockToSharedLock);
  void countHold(LockType type);

  const DiskFile* file_;
  const unsigned byte_;
  size_t sharedLockCount_ = 0;
  size_t exclusiveLockCount_ = 0;
  std::function<void(int)> waitObserver_;
  std::function<int()> waitLimit_;
  std::function<void(int, int64_t)> onGiveUp_;
  bool gaveUp_ = false;
};

// A typed handle on a ProcessFileLock that can be switched off (single-process
// stores need no file locks).
class InterProcessLock {
 public:
  InterProcessLock(ProcessFileLock* fileLock, LockType lockType)
      : fileLock_(fileLock), lockType_(lockType) {}

  // True when held, or when switched off.
  bool lock() { return enable_ ? fileLock_->lock(lockType_) : true; }
  bool gaveUp() const { return enable_ && fileLock_->gaveUp(); }
  bool try_lock() { return enable_ ? fileLock_->try_lock(lockType_) : true; }
  void unlock() {
    if (enable_) fileLock_->unlock(lockType_);
  }

  void setEnable(bool enable) { enable_ = enable; }
  bool isEnable() const { return enable_; }

 private:
  ProcessFileLock* fileLock_;
  LockType lockType_;
  bool enable_ = true;
};

// Holds an InterProcessLock for one scope, if it could be had.
class InterProcessGuard {
 public:
  explicit InterProcessGuard(InterProcessLock* lock) : lock_(lock), held_(lock->lock()) {}
  ~InterProcessGuard() {
    if (held_) lock_->unlock();
  }
  InterProcessGuard(const InterProcessGuard&) = delete;
  InterProcessGuard& operator=(const InterProcessGuard&) = delete;

  // False only when another holder kept the lock past the wait limit: the
  // caller must give up. A file that is not open fails the lock too, and
  // leaves the caller to find the file unusable as it would unlocked.
  bool locked() const { return held_ || !lock_->gaveUp(); }

 private:
  InterProcessLock* lock_;
  bool held_;
};

// Holds one lock type of a ProcessFileLock for one scope.
class ProcessLockGuard {
 public:
  ProcessLockGuard(ProcessFileLock* lock, LockType type) : lock_(lock), type_(type) {
    locked_ = lock_->lock(type_);
  }
  ~ProcessLockGuard() {
    if (locked_) lock_->unlock(type_);
  }
  ProcessLockGuard(const ProcessLockGuard&) = delete;
  ProcessLockGuard& operator=(const ProcessLockGuard&) = delete;

  bool locked() const { return locked_; }

 private:
  ProcessFileLock* lock_;
  LockType type_;
  bool locked_;
};

}  // namespace platform

#endif  // PLATFORM_PROCESS_FILE_LOCK_H_
