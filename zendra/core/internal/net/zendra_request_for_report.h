#ifndef ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FOR_REPORT_H_
#define ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FOR_REPORT_H_

#include "zendra/core/internal/net/zendra_request.h"

namespace zendra {

// Sent plain to the report path; its answer arrives with an empty AES key.
class ZendraRequestForReport : public ZendraRequest {
 public:
  std::string GetRequestJsonString() override;
  int32_t GetHostEnvironment() override { return report_request_.host_environment; }
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_FOR_REPORT_H_
