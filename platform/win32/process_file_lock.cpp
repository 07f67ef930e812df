#include "platform/process_file_lock.h"

#include <windows.h>

#include "platform/platform_log.h"

namespace platform {

namespace {

// Byte-range locks belong to the handle: two handles on one file exclude each
// other as two processes do, and one handle may hold a shared lock over its
// own exclusive one (two releases then drop the exclusive one first). The
// system drops a dead process's locks with its handles.
DWORD lockByte(HANDLE file, unsigned byte, bool exclusive, bool wait) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = byte;
  const DWORD flags =
      (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(file, flags, 0, 1, 0, &overlapped) ? 0 : GetLastError();
}

DWORD unlockByte(HANDLE file, unsigned byte) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = byte;
  return UnlockFileEx(file, 0, 1, 0, &overlapped) ? 0 : GetLastError();
}

}  // namespace

bool ProcessFileLock::platformLock(LockType type, bool wait, bool unLockFirstIfNeeded,
                                   bool* tryAgain) {
  HANDLE file = file_->handle();
  if (unLockFirstIfNeeded) {
    // Two holders upgrading in place would wait on each other for ever; let
    // go of the shared hold first. Another process may get in between.
    const DWORD rc = unlockByte(file, byte_);
    if (rc != 0 && rc != ERROR_NOT_LOCKED) {
      PLATFORM_LOG(kLogError, "platformLock", "fail to try unlock first fd=%p, error:%lu", file,
                   rc);
    }
  }
  const DWORD rc = lockByte(file, byte_, type == kExclusiveLockType, wait);
  if (rc == 0) return true;
  if (tryAgain != nullptr) *tryAgain = rc == ERROR_LOCK_VIOLATION;
  if (wait) PLATFORM_LOG(kLogError, "platformLock", "fail to lock fd=%p, error:%lu", file, rc);
  if (unLockFirstIfNeeded) {
    const DWORD recovered = lockByte(file, byte_, false, true);
    if (recovered != 0) {
      PLATFORM_LOG(kLogError, "platformLock", "fail to recover shared-lock fd=%p, error:%lu", file,
                   recovered);
    }
  }
  return false;
}

bool ProcessFileLock::platformUnLock(bool unlockToSharedLock) {
  HANDLE file = file_->handle();
  if (unlockToSharedLock) {
    // Shared under the exclusive hold first: no other writer can slip in
    // between, and the release below drops the exclusive lock.
    const DWORD rc = lockByte(file, byte_, false, true);
    if (rc != 0) {
      PLATFORM_LOG(kLogError, "platformUnLock", "fail to roll back to shared-lock, error:%lu", rc);
    }
  }
  const DWORD rc = unlockByte(file, byte_);
  if (rc != 0 && rc != ERROR_NOT_LOCKED) {
    PLATFORM_LOG(kLogError, "platformUnLock", "fail to unlock fd=%p, error:%lu", file, rc);
    return false;
  }
  return true;
}

// Windows does not say who holds a byte-range lock.
int64_t ProcessFileLock::platformLockHolder(LockType /*type*/) const {
  return -1;
}

}  // namespace platform
