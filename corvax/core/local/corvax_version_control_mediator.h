// Holds the injected version-control service, if any.
#ifndef VANTRY_CORVAX_CORE_LOCAL_CORVAX_VERSION_CONTROL_MEDIATOR_H_
#define VANTRY_CORVAX_CORE_LOCAL_CORVAX_VERSION_CONTROL_MEDIATOR_H_

#include <cstdint>
#include <memory>
#include <string>

#include "corvax/core/mediator/corvax_version_control_protocol.h"

class CorvaxVersionControlMediator final : public CorvaxVersionControlProtocol {
 public:
  explicit CorvaxVersionControlMediator(std::shared_ptr<CorvaxVersionControlProtocol> service);

  // The service's answer, or -1 without a service so no version is too low.
  int32_t minVersionWithAppInfo(std::shared_ptr<CorvaxAppInfo> appInfo,
                                const std::string& resId) override;

 private:
  std::shared_ptr<CorvaxVersionControlProtocol> service_;
};

#endif  // VANTRY_CORVAX_CORE_LOCAL_CORVAX_VERSION_CONTROL_MEDIATOR_H_
