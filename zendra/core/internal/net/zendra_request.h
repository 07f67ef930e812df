/*
 * Declares the request object shared by all pull kinds. It holds a pull request, a report request
 * and a weak listener. The factory fills the pull request through pull_request() before the
 * request is sent, and the transport reports back through OnSuccess or OnFail.
 */
#ifndef ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_H_
#define ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_H_

#include <memory>

#include "zendra/core/internal/net/i_request_result_listener.h"
#include "zendra/core/internal/net/i_zendra_request.h"
#include "zendra/core/internal/net/pull_request.h"
#include "zendra/core/internal/net/report_request.h"

namespace zendra {

// A pull request; the listener is held weakly and silently skipped once gone.
class ZendraRequest : public IZendraRequest {
 public:
  void SetContext(const std::string& context) override;
  void SetCustomProperties(std::map<std::string, std::string>&& properties) override;
  std::string GetUserId() override;
  std::string GetEnvironment() override;
  int32_t GetPullType() override;
  std::vector<std::string> GetKeys() override;
  std::string GetRequestJsonString() override;
  int32_t GetHostEnvironment() override;
  void OnSuccess(int32_t interval, std::vector<std::shared_ptr<ZendraData>> values) override;
  void OnFail(int32_t code) override;

  void SetListener(std::weak_ptr<IRequestResultListener> listener);
  // Mutable access that ZendraRequestFactory::FillRequest uses to write the request fields
  // directly.
  PullRequest& pull_request() { return pull_request_; }
  // Only the report subclass encodes this one; every request holds both.
  ReportRequest& report_request() { return report_request_; }

 protected:
  PullRequest pull_request_;
  ReportRequest report_request_;
  // Weak, so a pending request never keeps its listener alive.
  std::weak_ptr<IRequestResultListener> listener_;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_ZENDRA_REQUEST_H_
