#include "platform/platform_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {
std::atomic<LogSink> g_sink{nullptr};
}  // namespace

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
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  sink(level, file, line, function, message);
}

}  // namespace platform
