/*
 * Reads a file's size, last-write and change times, file index and volume serial number through a
 * handle opened only for attributes. The handle shares read, write and delete, so it does not
 * disturb other holders. It is closed before the result is filled in, and the identity is left
 * untouched unless every check and query succeeded.
 */
#include "platform/file_identity.h"

#include <windows.h>

#include "platform/win32/utf16.h"

namespace platform {

namespace {

// 100-nanosecond ticks since 1601 as nanoseconds since 1970.
int64_t nanoseconds(LARGE_INTEGER ticks) {
  constexpr int64_t kTicksFrom1601To1970 = 116444736000000000LL;
  // A tick count equal to the constant gives 0, one tick more gives 100 nanoseconds, and times
  // before 1970 come out negative.
  return (ticks.QuadPart - kTicksFrom1601To1970) * 100;
}

}  // namespace

bool readFileIdentity(const std::string& path, FileIdentity* identity) {
  HANDLE file = CreateFileW(toUtf16(path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO basic = {};
  BY_HANDLE_FILE_INFORMATION info = {};
  // Checks run in order and stop at the first failure: a handle that is not on disk fails before
  // any query is made, and a directory is refused only after its attributes have been read.
  const bool ok = GetFileType(file) == FILE_TYPE_DISK &&
                  GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)) &&
                  GetFileInformationByHandle(file, &info) &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(file);
  if (!ok) return false;
  // The high word is shifted above the low word, so high 1 with low 5 gives 4294967301.
  identity->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity->modifyTimeNs = nanoseconds(basic.LastWriteTime);
  identity->changeTimeNs = nanoseconds(basic.ChangeTime);
  identity->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity->device = info.dwVolumeSerialNumber;
  return true;
}

}  // namespace platform
