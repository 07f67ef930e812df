/*
 * Routes formatted log messages to one process-wide sink and drops them when no sink is set; the
 * level and sink are atomics, so any thread may change them.
 */
#include "platform/platform_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {
std::atomic<LogSink> g_sink{nullptr};
std::atomic<int> g_level{kLogDebug};
}  // namespace

void setLogLevel(int level) {
  g_level.store(level, std::memory_order_relaxed);
}

bool logLevelEnabled(int level) {
  // True only for levels at or above the threshold while a sink is set.
  return level >= g_level.load(std::memory_order_relaxed) &&
         g_sink.load(std::memory_order_relaxed) != nullptr;
}

void setLogSink(LogSink sink) {
  g_sink.store(sink);
}

LogSink logSink() {
  return g_sink.load();
}

void log(int level, const char* file, int line, const char* function, const char* format, ...) {
  LogSink sink = g_sink.load();
  if (sink == nullptr) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  // Messages longer than 1023 bytes are cut short, and vsnprintf still terminates them.
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  sink(level, file, line, function, message);
}

}  // namespace platform
