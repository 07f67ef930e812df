/*
 * Declares the host hook for resource version limits: a pure interface with one operation, taking
 * the app info as a shared_ptr by value and the resource id by reference.
 */
#ifndef CORVAX_CORE_MEDIATOR_CORVAX_VERSION_CONTROL_PROTOCOL_H_
#define CORVAX_CORE_MEDIATOR_CORVAX_VERSION_CONTROL_PROTOCOL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "corvax/core/model/corvax_app_info.h"
#include "platform/vantry_export.h"

class VANTRY_API CorvaxVersionControlProtocol {
 public:
  // The lowest resource version the application may use for resId.
  virtual int32_t minVersionWithAppInfo(std::shared_ptr<CorvaxAppInfo> appInfo,
                                        const std::string& resId) = 0;
  virtual ~CorvaxVersionControlProtocol() = default;
};

#endif  // CORVAX_CORE_MEDIATOR_CORVAX_VERSION_CONTROL_PROTOCOL_H_
