/*
 * Wraps OpenSSL for the pull exchange. It generates alphanumeric AES-128 keys, runs AES-CTR in
 * both directions, encrypts with an RSA public key under PKCS#1 v1.5 padding, and computes MD5 hex
 * digests. Each entry point holds a platform::CryptoUse for its whole OpenSSL work and gives up
 * when it is not granted. The AES calls throw on failure, while the RSA and MD5 calls return
 * empty. The parsed RSA key is cached by its PEM text, so repeated requests skip parsing.
 */
#include "zendra/core/internal/util/crypto_util.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <climits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/transfer_runtime.h"
#include "zendra/core/server_profile.h"
#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

constexpr char kKeyAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// 256 % 62 is 8, so kRejectFrom is 248, and each of the 62 characters is reached by exactly 4 byte
// values.
constexpr unsigned kAlphabetSize = 62;
// Largest multiple of 62 that fits a byte; bytes at or above it are redrawn so
// every character is equally likely.
constexpr unsigned kRejectFrom = 256 - (256 % kAlphabetSize);

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// Pops every queued OpenSSL error, joined with "; ", so later failures don't report stale ones.
std::string DrainOpenSslErrors() {
  std::string text;
  unsigned long code = 0;
  while ((code = ERR_get_error()) != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof(buffer));
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

// Marked noreturn so callers can use it as a bare branch after a failed OpenSSL call.
[[noreturn]] void FailAes() {
  ZD_LOG_ERROR("AesCrypt", "%s", DrainOpenSslErrors().c_str());
  throw std::runtime_error("Error occurred in AES encryption/decryption");
}

// Preconditions: a kAesKeyLength key, a counter block, and a length within int, because EVP takes
// an int. CTR output is as long as the input, and Final adds nothing, so callers size out to
// length. A zero length returns before any OpenSSL call, so null buffers are accepted then.
size_t AesCtr(bool encrypt, const unsigned char* in, size_t length, const std::string& key,
              const unsigned char* counter, unsigned char* out) {
  if (key.size() != kAesKeyLength || counter == nullptr || length > size_t(INT_MAX) ||
      (length > 0 && (in == nullptr || out == nullptr))) {
    throw std::runtime_error("Error occurred in AES encryption/decryption");
  }
  if (length == 0) return 0;
  const platform::CryptoUse use;
  if (!use.granted()) throw std::runtime_error("the process is exiting");
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) FailAes();
  const auto* raw_key = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, raw_key, counter, encrypt ? 1 : 0) !=
      1) {
    FailAes();
  }
  int written = 0;
  if (EVP_CipherUpdate(ctx.get(), out, &written, in, static_cast<int>(length)) != 1) FailAes();
  int tail = 0;
  if (EVP_CipherFinal_ex(ctx.get(), out + written, &tail) != 1) FailAes();
  return static_cast<size_t>(written) + static_cast<size_t>(tail);
}

// Parsing a PEM key costs more than the encryption; keep the last one.
std::shared_ptr<EVP_PKEY> LoadPublicKey(const std::string& pem) {
  // Never destroyed: freeing the key at exit could follow OpenSSL's own cleanup.
  struct Cache {
    std::mutex mutex;
    std::string pem;
    std::shared_ptr<EVP_PKEY> key;
  };
  // Allocated once and never freed; every caller shares it under its mutex.
  static auto* const cache = new Cache;
  std::mutex& mutex = cache->mutex;
  std::string& cached_pem = cache->pem;
  std::shared_ptr<EVP_PKEY>& cached_key = cache->key;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Fast path when the same PEM was loaded before. Parsing happens outside the lock, so two
    // threads may parse at once, and the last one stored wins.
    if (cached_key && cached_pem == pem) return cached_key;
  }
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    ZD_LOG_ERROR("RsaEncryptWithPublicKey", "Failed to create key BIO");
    return nullptr;
  }
  EVP_PKEY* raw = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  // Non-RSA keys are refused too. Clearing the queue keeps parse errors out of later
  // DrainOpenSslErrors output.
  if (raw == nullptr || EVP_PKEY_base_id(raw) != EVP_PKEY_RSA) {
    EVP_PKEY_free(raw);
    ERR_clear_error();
    ZD_LOG_ERROR("RsaEncryptWithPublicKey", "Failed to create RSA");
    return nullptr;
  }
  // Shared ownership keeps a key handed out alive even after the cache replaces it.
  std::shared_ptr<EVP_PKEY> key(raw, PkeyDeleter());
  std::lock_guard<std::mutex> lock(mutex);
  cached_pem = pem;
  cached_key = key;
  return key;
}

}  // namespace

// Draws 32 random bytes per round and keeps those below 248, mapped onto the alphabet, until the
// key has kAesKeyLength characters. About 31 bytes survive per round, so one round usually
// suffices. The characters themselves are the key bytes.
std::string GenerateAesKey() {
  std::string key;
  key.reserve(kAesKeyLength);
  const platform::CryptoUse use;
  if (!use.granted()) throw std::runtime_error("the process is exiting");
  unsigned char pool[32];
  while (key.size() < kAesKeyLength) {
    if (RAND_bytes(pool, sizeof(pool)) != 1) {
      throw std::runtime_error("Error occurred in AES key generation");
    }
    for (unsigned char byte : pool) {
      if (byte >= kRejectFrom) continue;
      key.push_back(kKeyAlphabet[byte % kAlphabetSize]);
      if (key.size() == kAesKeyLength) break;
    }
  }
  return key;
}

size_t AesEncrypt(const unsigned char* in, size_t length, const std::string& key,
                  const unsigned char* counter, unsigned char* out) {
  return AesCtr(true, in, length, key, counter, out);
}

size_t AesDecrypt(const unsigned char* in, size_t length, const std::string& key,
                  const unsigned char* counter, unsigned char* out) {
  return AesCtr(false, in, length, key, counter, out);
}

// Uses the server profile's public key.
std::vector<unsigned char> RsaEncryptWithPublicKey(const std::string& text) {
  return RsaEncryptWithPublicKey(text, GetServerProfile().public_key_pem);
}

std::vector<unsigned char> RsaEncryptWithPublicKey(const std::string& text,
                                                   const std::string& public_key_pem) {
  const platform::CryptoUse use;
  if (!use.granted()) return {};
  const auto key = LoadPublicKey(public_key_pem);
  if (!key) return {};
  const int key_size = EVP_PKEY_get_size(key.get());
  // PKCS#1 v1.5 padding takes 11 bytes, so a 128-byte key takes at most 117 bytes of text.
  if (key_size <= 11 || text.size() > static_cast<size_t>(key_size - 11)) return {};
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  // Sized to the key; resized below to the length OpenSSL reports.
  std::vector<unsigned char> out(static_cast<size_t>(key_size));
  size_t out_length = out.size();
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), out.data(), &out_length,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1) {
    ZD_LOG_ERROR("RsaEncryptWithPublicKey", "%s", DrainOpenSslErrors().c_str());
    return {};
  }
  out.resize(out_length);
  return out;
}

// Returns lowercase hex, 32 characters for MD5's 16 bytes, or an empty string when crypto use is
// denied or hashing fails.
std::string Md5Hex(const std::string& text) {
  const platform::CryptoUse use;
  if (!use.granted()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &digest_length, EVP_md5(), nullptr) != 1) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(size_t(digest_length) * 2, '0');
  for (unsigned int i = 0; i < digest_length; ++i) {
    // High nibble first, so byte 0xA3 becomes "a3".
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace zendra
