/*
 * Implements the pull request object. Its setters and getters read or write the held PullRequest,
 * GetRequestJsonString encodes it, and the two result calls forward to the listener while it still
 * exists.
 */
#include "zendra/core/internal/net/zendra_request.h"

#include <utility>

#include "zendra/core/internal/net/zendra_protocol_encoder.h"
#include "zendra/core/zendra_log.h"

namespace zendra {

void ZendraRequest::SetContext(const std::string& context) {
  pull_request_.context = context;
}

void ZendraRequest::SetCustomProperties(std::map<std::string, std::string>&& properties) {
  pull_request_.pull_params.custom_properties = std::move(properties);
}

// Getters return copies, so callers cannot change the request through them.
std::string ZendraRequest::GetUserId() {
  return pull_request_.pull_params.properties.guid;
}

std::string ZendraRequest::GetEnvironment() {
  return pull_request_.env;
}

int32_t ZendraRequest::GetPullType() {
  return pull_request_.pull_type;
}

std::vector<std::string> ZendraRequest::GetKeys() {
  return pull_request_.pull_params.keys;
}

// Callers get an empty string when encoding fails, so an empty body means the request could not be
// built.
std::string ZendraRequest::GetRequestJsonString() {
  std::string text;
  if (!EncodeZendraPullRequest(pull_request_, &text)) {
    ZD_LOG_ERROR("GetRequestJsonString", "EncodeZendraPullRequest fail");
    return {};
  }
  return text;
}

int32_t ZendraRequest::GetHostEnvironment() {
  return pull_request_.host_environment;
}

// lock() yields null once the listener is destroyed, and the result is then dropped without
// notice; the values are moved on, not copied.
void ZendraRequest::OnSuccess(int32_t interval, std::vector<std::shared_ptr<ZendraData>> values) {
  if (auto listener = listener_.lock()) listener->OnSuccess(interval, std::move(values));
}

void ZendraRequest::OnFail(int32_t code) {
  if (auto listener = listener_.lock()) listener->OnFail(code);
}

void ZendraRequest::SetListener(std::weak_ptr<IRequestResultListener> listener) {
  listener_ = std::move(listener);
}

}  // namespace zendra
