/*
 * Opens a lock file, creating it if it is missing, and hands its Win32 handle back as a 64-bit
 * integer. The other calls turn that integer back into a handle, so they must receive exactly the
 * value openLockFile returned. Locking asks for an exclusive hold and fails at once rather than
 * waiting. On failure, unlock and close store the system error code only when given somewhere to
 * put it.
 */
#include "platform/file_lock.h"

#include <windows.h>

#include <cstdint>

#include "platform/win32/utf16.h"

namespace platform {

namespace {

HANDLE toHandle(int64_t handle) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}

}  // namespace

int64_t openLockFile(const std::string& path, std::string* error) {
  HANDLE file = CreateFileW(toUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (error != nullptr) *error = systemErrorText(GetLastError());
    return kInvalidLockHandle;
  }
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(file));
}

// The whole file, as far as a lock can reach; locks belong to the handle.
bool tryLockFileExclusive(int64_t handle) {
  OVERLAPPED overlapped = {};
  // Offset 0 with MAXDWORD in both length halves names the largest range a lock can cover.
  return LockFileEx(toHandle(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    MAXDWORD, MAXDWORD, &overlapped) != 0;
}

bool unlockFile(int64_t handle, int* errorCode) {
  OVERLAPPED overlapped = {};
  if (UnlockFileEx(toHandle(handle), 0, MAXDWORD, MAXDWORD, &overlapped)) return true;
  if (errorCode != nullptr) *errorCode = static_cast<int>(GetLastError());
  return false;
}

bool closeLockFile(int64_t handle, int* errorCode) {
  if (CloseHandle(toHandle(handle))) return true;
  if (errorCode != nullptr) *errorCode = static_cast<int>(GetLastError());
  return false;
}

}  // namespace platform
