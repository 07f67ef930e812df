/*
 * Returns a path's last-write time in whole seconds since 1970, read from its attributes without
 * opening it.
 */
#include "platform/file_times.h"

#include <windows.h>

#include "platform/win32/utf16.h"

namespace platform {

bool fileModifyTimeSeconds(const std::string& path, int64_t* seconds) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(toUtf16(path).c_str(), GetFileExInfoStandard, &data)) return false;
  // 100-nanosecond ticks since 1601-01-01.
  constexpr int64_t kTicksPerSecond = 10000000;
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
  const int64_t ticks = (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        data.ftLastWriteTime.dwLowDateTime;
  // Division truncates before the epoch shift, so a write 1.9 seconds after 1970 reports 1.
  if (seconds != nullptr) *seconds = ticks / kTicksPerSecond - kSecondsFrom1601To1970;
  return true;
}

}  // namespace platform
