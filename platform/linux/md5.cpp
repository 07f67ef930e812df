#include <openssl/evp.h>

#include "platform/md5_internal.h"
#include "platform/transfer_runtime.h"

namespace platform {

bool md5Digest(const std::string& data, unsigned char (&digest)[kMd5DigestSize]) {
  // Refused once exit has begun, before OpenSSL cleans up.
  const CryptoUse use;
  if (!use.granted()) return false;
  unsigned int length = 0;
  return EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) == 1 &&
         length == kMd5DigestSize;
}

}  // namespace platform
