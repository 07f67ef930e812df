#ifndef ZENDRA_CORE_I_LOG_H_
#define ZENDRA_CORE_I_LOG_H_

#include <cstdint>
#include <string>

#include "platform/vantry_export.h"

namespace zendra {

// Lines below the log's own level are dropped before they are formatted.
enum ZendraLogLevel : int32_t {
  kLogTrace = 0,
  kLogDebug = 1,
  kLogInfo = 2,
  kLogWarn = 3,
  kLogError = 4,
};

// Receives every finished client log line; may be called from several
// threads at once, so implementations must be thread-safe. Each message
// arrives three times: Log, then LevelLog, then RawLog.
class VANTRY_API ILog {
 public:
  virtual ~ILog() = default;
  // line: the full text with level, thread, time and source, ending in a
  // line feed.
  virtual void Log(const std::string& line) = 0;
  virtual void LevelLog(int32_t level, const std::string& line) = 0;
  // The parts before formatting; file_name is without its directory.
  virtual void RawLog(int32_t level, const std::string& file_name, int32_t line_number,
                      const std::string& operation, const std::string& message) = 0;
  // The lowest ZendraLogLevel to deliver.
  virtual int32_t GetLogLevel() = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_I_LOG_H_
