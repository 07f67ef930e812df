#ifndef PLATFORM_FILE_LOCK_H_
#define PLATFORM_FILE_LOCK_H_

#include <cstdint>
#include <string>

namespace platform {

// Handles of lock files: a lock belongs to the open handle, so two handles on
// one file exclude each other inside one process as well as across processes.
constexpr int64_t kInvalidLockHandle = -1;

// Opens (creating when missing) path for reading and writing. On failure
// returns kInvalidLockHandle and puts the system's text into *error.
int64_t openLockFile(const std::string& path, std::string* error);
// Exclusive lock over the whole file without waiting.
bool tryLockFileExclusive(int64_t handle);
// On failure both return false and set *errorCode to the system error number.
bool unlockFile(int64_t handle, int* errorCode);
bool closeLockFile(int64_t handle, int* errorCode);

}  // namespace platform

#endif  // PLATFORM_FILE_LOCK_H_
