#ifndef CORVAX_CORE_LOG_ZOLT_LOG_PROTOCOL_H_
#define CORVAX_CORE_LOG_ZOLT_LOG_PROTOCOL_H_

#include <cstdint>
#include <string>

#include "platform/vantry_export.h"

// Values outside the named ones are legal and carry no name.
enum class ZOLTLogLevel : int32_t {
  Verbose = 0,
  Debug = 1,
  Info = 2,
  Warn = 3,
  Error = 4,
  Fatal = 5,
};

// The logger a host injects into the hub.
class VANTRY_API ZOLTLogProtocol {
 public:
  virtual ~ZOLTLogProtocol() = default;
  virtual void log(ZOLTLogLevel level, const std::string& tag, const char* file,
                   const char* function, int32_t line, const std::string& message) = 0;
  virtual void setLogLevel(ZOLTLogLevel level) = 0;
  virtual void flushLog() = 0;
};

#endif  // CORVAX_CORE_LOG_ZOLT_LOG_PROTOCOL_H_
