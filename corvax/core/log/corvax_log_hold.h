// Holds the hub's log entries made on this thread while a hold is in scope,
// and hands them to their logger in order when the outermost hold ends. A
// hold is made before one of the hub's locks is taken and ends after it is
// let go, so that a logger calling back into the hub does not wait on it.
#ifndef CORVAX_CORE_LOG_CORVAX_LOG_HOLD_H_
#define CORVAX_CORE_LOG_CORVAX_LOG_HOLD_H_

#include <cstdint>
#include <memory>
#include <string>

#include "corvax/core/log/zolt_log_protocol.h"

class CorvaxLogHold {
 public:
  CorvaxLogHold();
  ~CorvaxLogHold();
  CorvaxLogHold(const CorvaxLogHold&) = delete;
  CorvaxLogHold& operator=(const CorvaxLogHold&) = delete;

  // True when a hold is in scope on this thread and the entry was kept.
  static bool keep(const std::shared_ptr<ZOLTLogProtocol>& logger, ZOLTLogLevel level,
                   const std::string& tag, const char* file, const char* function, int32_t line,
                   const std::string& message);
};

#endif  // CORVAX_CORE_LOG_CORVAX_LOG_HOLD_H_
