// How the Win32 layer opens files. Not part of the layer's interface.
#ifndef PLATFORM_WIN32_DISK_FILE_INTERNAL_H_
#define PLATFORM_WIN32_DISK_FILE_INTERNAL_H_

#include <windows.h>

#include <string>

namespace platform {

HANDLE openShared(const std::wstring& path, DWORD access, DWORD disposition);
// Why an open handle is not a regular file to use, or null when it is one.
const char* regularFileRefusal(HANDLE handle);

}  // namespace platform

#endif  // PLATFORM_WIN32_DISK_FILE_INTERNAL_H_
