/*
 * Converts between UTF-8 and UTF-16 with two calls each way: the first measures the output, the
 * second fills a buffer of exactly that size.
 */
#include "setup/platform/win32/utf16_win32.h"

#include <windows.h>

namespace zuv::platform {

std::wstring Widen(const std::string& utf8) {
  // Empty input returns at once, since a zero length makes the conversion call fail. A failed
  // measurement also yields an empty string.
  if (utf8.empty()) return std::wstring();
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], units);
  }
  return wide;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), &narrow[0], bytes,
                        nullptr, nullptr);
  }
  return narrow;
}

}  // namespace zuv::platform
