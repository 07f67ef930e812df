// The store log: one function for every line, formatted only when its level
// is at or above the current one.
#ifndef TAVO_CORE_TAVO_LOG_H_
#define TAVO_CORE_TAVO_LOG_H_

#include <atomic>
#include <string>

#include "platform/platform_log.h"
#include "tavo/core/tavo.h"

namespace tavo_log {

extern std::atomic<int> g_currentLogLevel;

void setLogLevel(TavoLogLevel level);
// Null restores printing to standard output.
void setLogHandler(TavoLogHandler handler);

void log(TavoLogLevel level, const char* file, int line, const char* function, const char* format,
         ...) PLATFORM_PRINTF_FORMAT(5, 6);
// Already formatted; used when the caller also keeps the text.
void logMessage(TavoLogLevel level, const char* file, int line, const char* function,
                const std::string& message);

// Lines logged on this thread from holdLines() to the matching
// releaseLines() are kept, and the outermost releaseLines() hands them on in
// order. Stores hold their lines while they hold their lock, so that a
// handler may call the store it hears from.
void holdLines();
void releaseLines();

// The line printed to standard output when no handler is installed.
std::string formatStdoutLine(TavoLogLevel level, const char* file, int line, const char* function,
                             const std::string& message);

// Strips the build's directory so lines name the file as the repository does.
const char* shortFileName(const char* path);

}  // namespace tavo_log

#define TAVO_LOG_AT(level, function, ...)                                                         \
  do {                                                                                            \
    if (static_cast<int>(level) >= ::tavo_log::g_currentLogLevel.load(std::memory_order_relaxed)) \
      ::tavo_log::log((level), __FILE__, __LINE__, (function), __VA_ARGS__);                      \
  } while (0)

#define TAVO_DEBUG(function, ...) TAVO_LOG_AT(TavoLogDebug, function, __VA_ARGS__)
#define TAVO_INFO(function, ...) TAVO_LOG_AT(TavoLogInfo, function, __VA_ARGS__)
#define TAVO_WARNING(function, ...) TAVO_LOG_AT(TavoLogWarning, function, __VA_ARGS__)
#define TAVO_ERROR(function, ...) TAVO_LOG_AT(TavoLogError, function, __VA_ARGS__)

#endif  // TAVO_CORE_TAVO_LOG_H_
