// Diagnostics of the platform layer. The layer sits below every subsystem, so
// it cannot call the store log directly; the store installs a sink instead.
#ifndef PLATFORM_PLATFORM_LOG_H_
#define PLATFORM_PLATFORM_LOG_H_

// printf-style checking; mingw's own "printf" means the older Microsoft
// runtime's formats, while the project's builds use the standard ones.
#if defined(__MINGW32__)
#define PLATFORM_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define PLATFORM_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#endif

namespace platform {

// Same numbering as the store log: 0 debug, 1 info, 2 warning, 3 error.
enum LogLevel : int { kLogDebug = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogNone = 4 };

using LogSink = void (*)(int level, const char* file, int line, const char* function,
                         const char* message);

// Replaces the sink for the whole process; nullptr drops platform messages.
void setLogSink(LogSink sink);
LogSink logSink();
// Messages below `level` are dropped before they are formatted.
void setLogLevel(int level);
bool logLevelEnabled(int level);

void log(int level, const char* file, int line, const char* function, const char* format, ...)
    PLATFORM_PRINTF_FORMAT(5, 6);

}  // namespace platform

#define PLATFORM_LOG(level, function, ...)                                   \
  do {                                                                       \
    if (::platform::logLevelEnabled(level))                                  \
      ::platform::log((level), __FILE__, __LINE__, (function), __VA_ARGS__); \
  } while (0)

#endif  // PLATFORM_PLATFORM_LOG_H_
