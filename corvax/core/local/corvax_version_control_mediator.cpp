/*
 * Passes minimum-version queries on to an injected service, or answers -1 without one.
 */
#include "corvax/core/local/corvax_version_control_mediator.h"

#include <utility>

CorvaxVersionControlMediator::CorvaxVersionControlMediator(
    std::shared_ptr<CorvaxVersionControlProtocol> service)
    : service_(std::move(service)) {}

int32_t CorvaxVersionControlMediator::minVersionWithAppInfo(std::shared_ptr<CorvaxAppInfo> appInfo,
                                                            const std::string& resId) {
  if (!service_) return -1;
  return service_->minVersionWithAppInfo(std::move(appInfo), resId);
}
