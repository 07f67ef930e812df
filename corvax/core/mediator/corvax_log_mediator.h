#ifndef CORVAX_CORE_MEDIATOR_CORVAX_LOG_MEDIATOR_H_
#define CORVAX_CORE_MEDIATOR_CORVAX_LOG_MEDIATOR_H_

#include <cstdint>
#include <memory>
#include <string>

#include "corvax/core/log/zolt_log_protocol.h"
#include "platform/vantry_export.h"

// Holds the injected logger and tags every line "[Corvax]".
class VANTRY_API CorvaxLogMediator {
 public:
  explicit CorvaxLogMediator(std::shared_ptr<ZOLTLogProtocol> logger);

  bool hasLogger() const { return logger_ != nullptr; }
  // Drops empty messages; throws std::runtime_error when no logger was injected.
  void log(ZOLTLogLevel level, const char* file, int32_t line, const char* function,
           const std::string& message) const;

 private:
  std::shared_ptr<ZOLTLogProtocol> logger_;
};

#endif  // CORVAX_CORE_MEDIATOR_CORVAX_LOG_MEDIATOR_H_
