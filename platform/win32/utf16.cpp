/*
 * Converts between UTF-8 and UTF-16 with the system's code-page calls. Each conversion makes one
 * call to learn the output length and a second to fill a string of that length. Empty input, or a
 * failed length call, yields an empty string. It also turns system error numbers into UTF-8
 * message text.
 */
#include "platform/win32/utf16.h"

#include <windows.h>

namespace platform {

std::wstring toUtf16(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
  return wide;
}

std::string toUtf8(const std::wstring& utf16) {
  if (utf16.empty()) return std::string();
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), &narrow[0], length,
                      nullptr, nullptr);
  return narrow;
}

std::string systemErrorText(unsigned long error) {  // NOLINT(google-runtime-int)
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The system allocates the message buffer, and it is freed with LocalFree whether or not any
  // text came back.
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
  if (buffer != nullptr) LocalFree(buffer);
  // Trailing line breaks and spaces after the message are trimmed away.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  // With no system text, the result is the word error followed by the decimal number.
  if (text.empty()) return "error " + std::to_string(error);
  return toUtf8(text);
}

}  // namespace platform
