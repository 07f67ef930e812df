// UTF-8 paths and names become UTF-16 where they reach the system, and back.
// Not part of the layer's interface.
#ifndef PLATFORM_WIN32_UTF16_H_
#define PLATFORM_WIN32_UTF16_H_

#include <string>

namespace platform {

// Invalid sequences become U+FFFD, as the system's own conversion does.
std::wstring toUtf16(const std::string& utf8);
std::string toUtf8(const std::wstring& utf16);
// The system's text for an error number, in UTF-8.
std::string systemErrorText(unsigned long error);  // NOLINT(google-runtime-int)

}  // namespace platform

#endif  // PLATFORM_WIN32_UTF16_H_
