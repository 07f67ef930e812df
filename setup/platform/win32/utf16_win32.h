#ifndef SETUP_PLATFORM_WIN32_UTF16_WIN32_H_
#define SETUP_PLATFORM_WIN32_UTF16_WIN32_H_

#include <string>

namespace zuv::platform {

// The installer keeps UTF-8 inside and speaks UTF-16 to the system.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

}  // namespace zuv::platform

#endif  // SETUP_PLATFORM_WIN32_UTF16_WIN32_H_
