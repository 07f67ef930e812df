#ifndef ZENDRA_CORE_I_LOG_H_
#define ZENDRA_CORE_I_LOG_H_

#include <cstdint>
#include <string>

#include "platform/vantry_export.h"

namespace zendra {

enum ZendraLogLevel : int32_t {
  kLogTrace = 0,
  kLogDebug = 1,
  kLogInfo = 2,
  kLogWarn = 3,
  kLogError = 4,
};

// Receives every finished client log line; may be called from any thread.
class VANTRY_API ILog {
 public:
  virtual ~ILog() = default;
  virtual void Log(const std::string& line) = 0;
  virtual void LevelLog(int32_t level, const std::string& line) = 0;
  virtual void RawLog(int32_t level, const std::string& file_name, int32_t line_number,
                      const std::string& operation, const std::string& message) = 0;
  virtual int32_t GetLogLevel() = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_I_LOG_H_
