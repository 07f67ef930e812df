/*
 * Converts the system's MD5 digest to lowercase hex text, or returns an empty string when the
 * digest fails.
 */
#include "platform/md5.h"

#include <cstdio>

#include "platform/md5_internal.h"

namespace platform {

std::string md5Hex(const std::string& data) {
  unsigned char digest[kMd5DigestSize];
  if (!md5Digest(data, digest)) return {};
  std::string hex;
  hex.reserve(sizeof(digest) * 2);
  for (unsigned char byte : digest) {
    char text[3];
    // Each byte writes exactly two digits plus the terminator, so 10 becomes "0a".
    snprintf(text, sizeof(text), "%2.2x", byte);
    hex += text;
  }
  return hex;
}

}  // namespace platform
