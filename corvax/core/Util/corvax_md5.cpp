#include "corvax/core/Util/corvax_md5.h"

#include <openssl/evp.h>

#include "platform/transfer_runtime.h"

// Every call into OpenSSL holds a CryptoUse, so that exit lets it finish
// before OpenSSL cleans up; once exit has begun the digest just fails.
struct CorvaxMd5::Context {
  EVP_MD_CTX* ctx = nullptr;
};

CorvaxMd5::CorvaxMd5() : context_(std::make_unique<Context>()) {
  const platform::CryptoUse use;
  if (use.granted()) context_->ctx = EVP_MD_CTX_new();
  reset();
}

CorvaxMd5::~CorvaxMd5() {
  const platform::CryptoUse use;
  // Refused at exit: the context is left to the process's end.
  if (use.granted()) EVP_MD_CTX_free(context_->ctx);
}

void CorvaxMd5::reset() {
  const platform::CryptoUse use;
  failed_ = !use.granted() || context_->ctx == nullptr ||
            EVP_DigestInit_ex(context_->ctx, EVP_md5(), nullptr) != 1;
}

void CorvaxMd5::update(const void* data, size_t length) {
  if (failed_ || length == 0) return;
  const platform::CryptoUse use;
  if (!use.granted() || EVP_DigestUpdate(context_->ctx, data, length) != 1) failed_ = true;
}

std::string CorvaxMd5::finish() {
  static const char kDigits[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool ok = false;
  {
    const platform::CryptoUse use;
    ok = use.granted() && !failed_ && EVP_DigestFinal_ex(context_->ctx, digest, &length) == 1;
  }
  reset();
  if (!ok) return std::string();
  std::string out;
  out.reserve(static_cast<size_t>(length) * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kDigits[digest[i] >> 4]);
    out.push_back(kDigits[digest[i] & 0x0f]);
  }
  return out;
}
