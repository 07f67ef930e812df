/*
 * Declares the mediator that passes minimum-version queries to the flat interface's delegate.
 */
#ifndef CORVAX_CORVAX_VERSION_CONTROL_PROTOCOL_IMPL_H_
#define CORVAX_CORVAX_VERSION_CONTROL_PROTOCOL_IMPL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "corvax/core/mediator/corvax_version_control_protocol.h"

// Asks the flat interface's minimum-version delegate; -1 without one.
class CorvaxVersionControlProtocolImpl : public CorvaxVersionControlProtocol {
 public:
  // The prefix starts each debug line this object logs.
  explicit CorvaxVersionControlProtocolImpl(std::string logPrefix)
      : logPrefix_(std::move(logPrefix)) {}

  int32_t minVersionWithAppInfo(std::shared_ptr<CorvaxAppInfo> appInfo,
                                const std::string& resId) override;

 private:
  std::string logPrefix_;
};

#endif  // CORVAX_CORVAX_VERSION_CONTROL_PROTOCOL_IMPL_H_
