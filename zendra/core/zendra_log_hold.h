// Holds the client's log lines made on this thread while a hold is in scope,
// and hands them to their log in order when the outermost hold ends. A hold
// is made before one of the client's locks is taken and ends after it is let
// go, so that a log calling back into the client does not wait on it.
#ifndef ZENDRA_CORE_ZENDRA_LOG_HOLD_H_
#define ZENDRA_CORE_ZENDRA_LOG_HOLD_H_

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "zendra/core/i_log.h"

namespace zendra {

class ZendraLogHold {
 public:
  ZendraLogHold();
  ~ZendraLogHold();
  ZendraLogHold(const ZendraLogHold&) = delete;
  ZendraLogHold& operator=(const ZendraLogHold&) = delete;

  // True when a hold is in scope on this thread: the log's level is asked
  // only when the line is handed over, since asking is a call into the host.
  static bool Active();
  // True when a hold is in scope on this thread and the line was kept.
  static bool Keep(const std::shared_ptr<ILog>& log, int32_t level, const char* file, int32_t line,
                   const char* operation, const std::string& message, std::time_t when);
};

}  // namespace zendra

#endif  // ZENDRA_CORE_ZENDRA_LOG_HOLD_H_
