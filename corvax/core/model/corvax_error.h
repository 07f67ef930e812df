#ifndef CORVAX_CORE_MODEL_CORVAX_ERROR_H_
#define CORVAX_CORE_MODEL_CORVAX_ERROR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/vantry_export.h"

// Defined here, not in the library: a host compares domains without linking
// to data symbols. The C interface has the same texts as CORVAX_*_DOMAIN.
inline constexpr const char* kCorvaxErrorDomain = "CorvaxErrorDomain";
inline constexpr const char* kCorvaxLocalResErrorDomain = "CorvaxLocalResErrorDomain";
inline constexpr const char* kCorvaxUnzipErrorDomain = "CorvaxUnzipErrorDomain";
inline constexpr const char* kCorvaxDownloaderErrorDomain = "com.corvax.error.downloader";
inline constexpr const char* kCorvaxFileErrorDomain = "com.corvax.error.file";
// Where constructor-made errors carry their text; errorWithCode uses "message".
inline constexpr const char* kCorvaxErrorDescriptionKey = "LocalizedDescription";
inline constexpr const char* kCorvaxErrorMessageKey = "message";

// Passed to every completion; an empty shared pointer means success.
class VANTRY_API CorvaxError {
 public:
  using UserInfo = std::unordered_map<std::string, std::string>;

  CorvaxError(std::string domain, int32_t code, UserInfo userInfo);

  static std::shared_ptr<CorvaxError> errorWithDomain(const std::string& domain, int32_t code,
                                                      const UserInfo& userInfo);
  static std::shared_ptr<CorvaxError> errorWithCode(int32_t code, const std::string& message);

  std::string domain() const { return domain_; }
  int32_t code() const { return code_; }
  UserInfo userInfo() const { return userInfo_; }
  std::string localizedDescription() const { return localizedDescription_; }

  // The human text, whichever key it travels under; for logs.
  std::string message() const;

 private:
  std::string domain_;
  int32_t code_ = 0;
  UserInfo userInfo_;
  std::string localizedDescription_;
};

using CorvaxErrorPtr = std::shared_ptr<CorvaxError>;

#endif  // CORVAX_CORE_MODEL_CORVAX_ERROR_H_
