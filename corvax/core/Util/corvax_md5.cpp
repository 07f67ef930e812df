#include "corvax/core/Util/corvax_md5.h"

#include <openssl/evp.h>

#include "platform/openssl_through_exit.h"

struct CorvaxMd5::Context {
  struct Deleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, Deleter> ctx{EVP_MD_CTX_new()};
};

CorvaxMd5::CorvaxMd5() : context_(std::make_unique<Context>()) {
  reset();
}

CorvaxMd5::~CorvaxMd5() = default;

void CorvaxMd5::reset() {
  failed_ = !context_->ctx || EVP_DigestInit_ex(context_->ctx.get(), EVP_md5(), nullptr) != 1;
}

void CorvaxMd5::update(const void* data, size_t length) {
  if (failed_ || length == 0) return;
  if (EVP_DigestUpdate(context_->ctx.get(), data, length) != 1) failed_ = true;
}

std::string CorvaxMd5::finish() {
  static const char kDigits[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = !failed_ && EVP_DigestFinal_ex(context_->ctx.get(), digest, &length) == 1;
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
