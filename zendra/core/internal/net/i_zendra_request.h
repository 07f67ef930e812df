#ifndef ZENDRA_CORE_INTERNAL_NET_I_ZENDRA_REQUEST_H_
#define ZENDRA_CORE_INTERNAL_NET_I_ZENDRA_REQUEST_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zendra/core/zendra_data.h"

namespace zendra {

// A queued request as the request manager sees it.
class IZendraRequest {
 public:
  virtual ~IZendraRequest() = default;
  virtual void SetContext(const std::string& context) = 0;
  virtual void SetCustomProperties(std::map<std::string, std::string>&& properties) = 0;
  virtual std::string GetUserId() = 0;
  virtual std::string GetEnvironment() = 0;
  virtual int32_t GetPullType() = 0;
  virtual std::vector<std::string> GetKeys() = 0;
  // Empty when the document cannot be encoded.
  virtual std::string GetRequestJsonString() = 0;
  virtual int32_t GetHostEnvironment() = 0;
  virtual void OnSuccess(int32_t interval, std::vector<std::shared_ptr<ZendraData>> values) = 0;
  virtual void OnFail(int32_t code) = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_I_ZENDRA_REQUEST_H_
