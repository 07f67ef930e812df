#include <windows.h>

#include <bcrypt.h>

#include "platform/md5_internal.h"

namespace platform {

namespace {

// Opened once and kept for the life of the process, like the system's own
// pseudo-handles for the common algorithms.
BCRYPT_ALG_HANDLE md5Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
      handle = nullptr;
    }
    return handle;
  }();
  return provider;
}

}  // namespace

bool md5Digest(const std::string& data, unsigned char (&digest)[kMd5DigestSize]) {
  BCRYPT_ALG_HANDLE provider = md5Provider();
  if (provider == nullptr) return false;
  return BCRYPT_SUCCESS(BCryptHash(provider, nullptr, 0,
                                   reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                   static_cast<ULONG>(data.size()), digest, kMd5DigestSize));
}

}  // namespace platform
