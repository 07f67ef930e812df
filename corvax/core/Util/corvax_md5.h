#ifndef CORVAX_CORE_UTIL_CORVAX_MD5_H_
#define CORVAX_CORE_UTIL_CORVAX_MD5_H_

#include <cstddef>
#include <memory>
#include <string>

// An MD5 digest fed piece by piece, so that bytes can be digested while they
// arrive instead of in a second pass over the file.
class CorvaxMd5 {
 public:
  CorvaxMd5();
  ~CorvaxMd5();
  CorvaxMd5(const CorvaxMd5&) = delete;
  CorvaxMd5& operator=(const CorvaxMd5&) = delete;

  void update(const void* data, size_t length);
  // 32 lowercase hex digits; empty when the digest failed. Starts over after.
  std::string finish();
  void reset();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool failed_ = false;
};

#endif  // CORVAX_CORE_UTIL_CORVAX_MD5_H_
