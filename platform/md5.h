// MD5 for naming files, from the system's own hash service.
#ifndef PLATFORM_MD5_H_
#define PLATFORM_MD5_H_

#include <string>

namespace platform {

// The digest of `data` as 32 lowercase hexadecimal digits; empty on failure.
std::string md5Hex(const std::string& data);

}  // namespace platform

#endif  // PLATFORM_MD5_H_
