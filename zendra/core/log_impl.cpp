/*
 * Holds the log sinks and the level behind one mutex. Setters replace a sink under the lock. Each
 * logging call copies its sink out through the getter and calls the copy without the lock, so a
 * slow sink blocks no setter. A sink replaced during a call finishes that call with the old copy.
 */
#include "zendra/core/log_impl.h"

#include <utility>

namespace zendra {

void LogImpl::SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_sink_ = std::move(sink);
}

void LogImpl::SetLevelLogSink(LevelLogSink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  level_log_sink_ = std::move(sink);
}

void LogImpl::SetRawLogSink(RawLogSink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  raw_log_sink_ = std::move(sink);
}

LogImpl::LogSink LogImpl::GetLogSink() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_sink_;
}

LogImpl::LevelLogSink LogImpl::GetLevelLogSink() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return level_log_sink_;
}

LogImpl::RawLogSink LogImpl::GetRawLogSink() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_log_sink_;
}

// Only stores the level; nothing in this file compares against it, so dropping lower levels is up
// to whoever reads GetLogLevel.
void LogImpl::SetLogLevel(int32_t level) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_level_ = level;
}

// Sinks run outside the lock so a sink may itself log or swap sinks.
void LogImpl::Log(const std::string& line) {
  auto sink = GetLogSink();
  if (sink) sink(line);
}

void LogImpl::LevelLog(int32_t level, const std::string& line) {
  auto sink = GetLevelLogSink();
  if (sink) sink(level, line);
}

void LogImpl::RawLog(int32_t level, const std::string& file_name, int32_t line_number,
                     const std::string& operation, const std::string& message) {
  auto sink = GetRawLogSink();
  if (sink) sink(level, file_name, line_number, operation, message);
}

int32_t LogImpl::GetLogLevel() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_level_;
}

}  // namespace zendra
