/*
 * Routes hub log lines to the injected logger under the tag "[Corvax]". CorvaxLogHold::keep sees
 * each call first, and when it returns true the call ends there. Only after that are empty
 * messages dropped and a missing logger turned into an exception.
 */
#include "corvax/core/mediator/corvax_log_mediator.h"

#include <stdexcept>
#include <utility>

#include "corvax/core/log/corvax_log_hold.h"
#include "platform/host_call.h"

CorvaxLogMediator::CorvaxLogMediator(std::shared_ptr<ZOLTLogProtocol> logger)
    : logger_(std::move(logger)) {}

void CorvaxLogMediator::log(ZOLTLogLevel level, const char* file, int32_t line,
                            const char* function, const std::string& message) const {
  if (CorvaxLogHold::keep(logger_, level, "[Corvax]", file, function, line, message)) return;
  if (message.empty()) return;
  if (!logger_) throw std::runtime_error("注入类未实现ZOLTLogProtocol必要方法");
  // A failing logger cannot be told of its own failure: standard error is.
  platform::callHost(platform::reportHostFaultToStandardError, "ZOLTLogProtocol::log",
                     [&] { logger_->log(level, "[Corvax]", file, function, line, message); });
}
