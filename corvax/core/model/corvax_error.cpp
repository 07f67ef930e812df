/*
 * Builds CorvaxError values and finds their human text. errorWithCode always uses
 * kCorvaxErrorDomain and stores its text under kCorvaxErrorMessageKey.
 */
#include "corvax/core/model/corvax_error.h"

#include <utility>

CorvaxError::CorvaxError(std::string domain, int32_t code, UserInfo userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

std::shared_ptr<CorvaxError> CorvaxError::errorWithDomain(const std::string& domain, int32_t code,
                                                          const UserInfo& userInfo) {
  return std::make_shared<CorvaxError>(domain, code, userInfo);
}

std::shared_ptr<CorvaxError> CorvaxError::errorWithCode(int32_t code, const std::string& message) {
  return std::make_shared<CorvaxError>(kCorvaxErrorDomain, code,
                                       UserInfo{{kCorvaxErrorMessageKey, message}});
}

// Looks for the description key first, then the message key. For example, errorWithCode(10002,
// "x") gives "x". Otherwise it returns localizedDescription_, which the constructor leaves empty.
std::string CorvaxError::message() const {
  auto it = userInfo_.find(kCorvaxErrorDescriptionKey);
  if (it != userInfo_.end()) return it->second;
  it = userInfo_.find(kCorvaxErrorMessageKey);
  if (it != userInfo_.end()) return it->second;
  return localizedDescription_;
}
