#ifndef CORVAX_CORE_LOG_CORVAX_LOG_H_
#define CORVAX_CORE_LOG_CORVAX_LOG_H_

#include <cstdint>
#include <string>

#include "corvax/core/log/zolt_log_protocol.h"

// Sends one line to the active hub's logger. Without parameters, a mediator
// center or an injected logger the line is dropped: logging never throws.
void corvaxWriteLog(ZOLTLogLevel level, const char* file, int32_t line, const char* prettyFunction,
                    const std::string& message);

// "Class::method" out of a compiler's decorated function signature.
std::string corvaxShortFunctionName(const char* prettyFunction);

// Source path below the repository root without extension, as logs name it.
std::string corvaxSourceName(const char* file);

#define CORVAX_LOG(level, message) \
  corvaxWriteLog((level), __FILE__, __LINE__, __PRETTY_FUNCTION__, (message))
#define CORVAX_LOG_DEBUG(message) CORVAX_LOG(ZOLTLogLevel::Debug, message)
#define CORVAX_LOG_INFO(message) CORVAX_LOG(ZOLTLogLevel::Info, message)
#define CORVAX_LOG_WARN(message) CORVAX_LOG(ZOLTLogLevel::Warn, message)
#define CORVAX_LOG_ERROR(message) CORVAX_LOG(ZOLTLogLevel::Error, message)

#endif  // CORVAX_CORE_LOG_CORVAX_LOG_H_
