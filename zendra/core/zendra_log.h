#ifndef ZENDRA_CORE_ZENDRA_LOG_H_
#define ZENDRA_CORE_ZENDRA_LOG_H_

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "zendra/core/i_log.h"

namespace zendra {

// The process-wide log is held weakly: releasing the last owner ends logging.
void SetCurrentLog(const std::shared_ptr<ILog>& log);
std::shared_ptr<ILog> GetCurrentLog();

// "[LEVEL] tid:N time file(line)::operation message\n"; `file` may be a path.
std::string FormatLogLine(int32_t level, int32_t thread_id, std::time_t utc_time,
                          const std::string& file, int32_t line, const std::string& operation,
                          const std::string& message);

// To `log` rather than the process-wide log; nothing when it is null.
void LogTextTo(const std::shared_ptr<ILog>& log, int32_t level, const char* file, int32_t line,
               const char* operation, const std::string& message);
// Stamped with `when`: a line held under a lock is handed over later.
void LogTextTo(const std::shared_ptr<ILog>& log, int32_t level, const char* file, int32_t line,
               const char* operation, const std::string& message, std::time_t when);
void LogText(int32_t level, const char* file, int32_t line, const char* operation,
             const std::string& message);
void LogFormat(int32_t level, const char* file, int32_t line, const char* operation,
               const char* format, ...) __attribute__((format(printf, 5, 6)));

}  // namespace zendra

#define ZD_LOG_AT(level, op, ...) ::zendra::LogFormat(level, __FILE__, __LINE__, op, __VA_ARGS__)
#define ZD_LOG_TRACE(op, ...) ZD_LOG_AT(::zendra::kLogTrace, op, __VA_ARGS__)
#define ZD_LOG_DEBUG(op, ...) ZD_LOG_AT(::zendra::kLogDebug, op, __VA_ARGS__)
#define ZD_LOG_INFO(op, ...) ZD_LOG_AT(::zendra::kLogInfo, op, __VA_ARGS__)
#define ZD_LOG_WARN(op, ...) ZD_LOG_AT(::zendra::kLogWarn, op, __VA_ARGS__)
#define ZD_LOG_ERROR(op, ...) ZD_LOG_AT(::zendra::kLogError, op, __VA_ARGS__)

#endif  // ZENDRA_CORE_ZENDRA_LOG_H_
