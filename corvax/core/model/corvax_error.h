#ifndef CORVAX_CORE_MODEL_CORVAX_ERROR_H_
#define CORVAX_CORE_MODEL_CORVAX_ERROR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/vantry_export.h"

extern const char* const kCorvaxErrorDomain;
extern const char* const kCorvaxLocalResErrorDomain;
extern const char* const kCorvaxUnzipErrorDomain;
extern const char* const kCorvaxDownloaderErrorDomain;
extern const char* const kCorvaxFileErrorDomain;
// Where constructor-made errors carry their text; errorWithCode uses "message".
extern const char* const kCorvaxErrorDescriptionKey;
extern const char* const kCorvaxErrorMessageKey;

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
