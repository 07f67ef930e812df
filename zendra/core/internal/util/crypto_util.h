#ifndef ZENDRA_CORE_INTERNAL_UTIL_CRYPTO_UTIL_H_
#define ZENDRA_CORE_INTERNAL_UTIL_CRYPTO_UTIL_H_

#include <cstddef>
#include <string>
#include <vector>

namespace zendra {

constexpr size_t kAesKeyLength = 16;

// 16 characters of [a-zA-Z0-9], drawn from the system's CSPRNG.
std::string GenerateAesKey();

// AES-128-CTR; `key` is 16 bytes, `counter` 16 bytes, `out` as long as the
// input. Returns the output length; throws std::runtime_error on failure.
size_t AesEncrypt(const unsigned char* in, size_t length, const std::string& key,
                  const unsigned char* counter, unsigned char* out);
size_t AesDecrypt(const unsigned char* in, size_t length, const std::string& key,
                  const unsigned char* counter, unsigned char* out);

// PKCS #1 v1.5 under the profile's public key; empty when it cannot be done.
std::vector<unsigned char> RsaEncryptWithPublicKey(const std::string& text);
std::vector<unsigned char> RsaEncryptWithPublicKey(const std::string& text,
                                                   const std::string& public_key_pem);

// 32 lowercase hex digits.
std::string Md5Hex(const std::string& text);

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_UTIL_CRYPTO_UTIL_H_
