// A shared/exclusive lock between processes on one byte of an open file.
// Holds are counted per object, so nested locking costs no system call; the
// lock belongs to the open file, so two objects on two opens of one file
// exclude each other exactly like two processes do.
#ifndef PLATFORM_PROCESS_FILE_LOCK_H_
#define PLATFORM_PROCESS_FILE_LOCK_H_

#include <cstddef>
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

 private:
  bool doLock(LockType type, bool wait, bool* tryAgain);
  bool platformLock(LockType type, bool wait, bool unLockFirstIfNeeded, bool* tryAgain);
  bool platformUnLock(bool unlockToSharedLock);
  void countHold(LockType type);

  const DiskFile* file_;
  const unsigned byte_;
  size_t sharedLockCount_ = 0;
  size_t exclusiveLockCount_ = 0;
  std::function<void(int)> waitObserver_;
};

// A typed handle on a ProcessFileLock that can be switched off (single-process
// stores need no file locks).
class InterProcessLock {
 public:
  InterProcessLock(ProcessFileLock* fileLock, LockType lockType)
      : fileLock_(fileLock), lockType_(lockType) {}

  void lock() {
    if (enable_) fileLock_->lock(lockType_);
  }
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
