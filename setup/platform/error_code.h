#ifndef SETUP_PLATFORM_ERROR_CODE_H_
#define SETUP_PLATFORM_ERROR_CODE_H_

namespace zuv::platform {

// The installer's logs quote system error numbers, so every implementation
// reports them in the same numbering whatever the host calls them.
enum ErrorCode : unsigned long {  // NOLINT(google-runtime-int)
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorAccessDenied = 5,
  kErrorNotEnoughMemory = 8,
  kErrorInvalidName = 123,
  kErrorDirNotEmpty = 145,
  kErrorAlreadyExists = 183,
  kErrorDiskFull = 112,
  kErrorGeneric = 31,
};

}  // namespace zuv::platform

#endif  // SETUP_PLATFORM_ERROR_CODE_H_
