// The digest itself, one implementation per system. Not part of the layer's
// interface.
#ifndef PLATFORM_MD5_INTERNAL_H_
#define PLATFORM_MD5_INTERNAL_H_

#include <cstddef>
#include <string>

namespace platform {

constexpr size_t kMd5DigestSize = 16;

bool md5Digest(const std::string& data, unsigned char (&digest)[kMd5DigestSize]);

}  // namespace platform

#endif  // PLATFORM_MD5_INTERNAL_H_
