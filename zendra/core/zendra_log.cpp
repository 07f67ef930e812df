/*
 * Routes the client's log lines to one process-wide sink that is held weakly, and formats each
 * line as a single text line. A line first goes to ZendraLogHold, which keeps it while a hold is
 * in scope on this thread. Otherwise the sink's level is asked and, if the line is wanted, it is
 * built and handed to the sink's three entry points in turn. Every call into the sink goes through
 * platform::callHost, and a formatting failure drops the line instead of reaching the caller.
 */
#include "zendra/core/zendra_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/current_thread.h"
#include "platform/host_call.h"
#include "zendra/core/zendra_log_hold.h"

namespace zendra {
namespace {

// Never destroyed: request threads still running at exit keep logging.
std::mutex& LogMutex() {
  static auto* const mutex = new std::mutex;
  return *mutex;
}

std::weak_ptr<ILog>& CurrentLogSlot() {
  // Allocated and never freed, like the mutex, so the slot outlives static destruction; it is read
  // and written only under LogMutex.
  static auto* const slot = new std::weak_ptr<ILog>;
  return *slot;
}

// Names the five known levels; any other number gives null, which Emit treats as a line to drop
// and FormatLogLine labels INFO.
const char* LevelName(int32_t level) {
  switch (level) {
    case kLogTrace:
      return "TRACE";
    case kLogDebug:
      return "DEBUG";
    case kLogInfo:
      return "INFO";
    case kLogWarn:
      return "WARN";
    case kLogError:
      return "ERROR";
    default:
      return nullptr;
  }
}

// Cuts after the last slash or backslash, so POSIX and Windows paths both shorten: "src\\a/b.cpp"
// gives "b.cpp".
std::string BaseName(const std::string& path) {
  const auto pos = path.find_last_of("/\\");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string VFormat(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  // The first pass formats into a copy, because a va_list can be walked only once; the second pass
  // below uses the caller's list. vsnprintf returns the full length needed, so a 600-character
  // result takes a second pass into a 601-byte buffer.
  const int needed = std::vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  // A negative return is an encoding error and gives an empty string.
  if (needed < 0) return {};
  // Strict less-than: a result of exactly 512 characters would have lost its last character to the
  // terminator.
  if (static_cast<size_t>(needed) < sizeof(small)) return std::string(small, needed);
  std::vector<char> big(static_cast<size_t>(needed) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  return std::string(big.data(), needed);
}

void Emit(const std::shared_ptr<ILog>& log, int32_t level, const char* file, int32_t line,
          const char* operation, const std::string& text, std::time_t when) {
  const std::string message = "[Zendra]->" + text;
  const std::string file_name = BaseName(file != nullptr ? file : "");
  const std::string op = operation != nullptr ? operation : "";
  // An unknown level is dropped here, though FormatLogLine alone would label it INFO.
  if (LevelName(level) == nullptr) return;
  const std::string full =
      FormatLogLine(level, platform::CurrentThreadId(), when, file_name, line, op, message);
  // The sink cannot be told of its own failure: standard error is.
  const auto report = platform::reportHostFaultToStandardError;
  // Each call is guarded on its own, so a fault in Log still lets LevelLog and RawLog run; RawLog
  // gets the unformatted parts.
  platform::callHost(report, "ILog::Log", [&] { log->Log(full); });
  platform::callHost(report, "ILog::LevelLog", [&] { log->LevelLog(level, full); });
  platform::callHost(report, "ILog::RawLog",
                     [&] { log->RawLog(level, file_name, line, op, message); });
}

// Below the level of every line when the sink cannot say.
bool Wants(const std::shared_ptr<ILog>& log, int32_t level) {
  int32_t wanted = kLogError + 1;
  platform::callHost(platform::reportHostFaultToStandardError, "ILog::GetLogLevel",
                     [&] { wanted = log->GetLogLevel(); });
  return level >= wanted;
}

}  // namespace

void SetCurrentLog(const std::shared_ptr<ILog>& log) {
  std::lock_guard<std::mutex> lock(LogMutex());
  // Written under the mutex so that a GetCurrentLog on another thread never reads the weak_ptr
  // while it is being replaced.
  CurrentLogSlot() = log;
}

std::shared_ptr<ILog> GetCurrentLog() {
  std::lock_guard<std::mutex> lock(LogMutex());
  // Null once the sink's last owner is gone; every caller treats that as nothing to log.
  return CurrentLogSlot().lock();
}

std::string FormatLogLine(int32_t level, int32_t thread_id, std::time_t utc_time,
                          const std::string& file, int32_t line, const std::string& operation,
                          const std::string& message) {
  const char* level_name = LevelName(level);
  if (level_name == nullptr) level_name = "INFO";
  std::tm tm_utc{};
  // gmtime_r fills the caller's tm, so threads never share the static result that gmtime uses;
  // times are always UTC.
  gmtime_r(&utc_time, &tm_utc);
  char time_text[64];
  // 12-hour clock with an AM/PM marker; strftime gives 0 when the text does not fit, and the
  // buffer is then cleared.
  if (std::strftime(time_text, sizeof(time_text), "%Y-%m-%d %I:%M:%S %p", &tm_utc) == 0) {
    time_text[0] = '\0';
  }
  const std::string file_name = BaseName(file);
  // This first call only measures. The string is then sized to fit exactly, and the second call
  // writes size+1 bytes, the last being the terminator that std::string already holds room for.
  const int needed = std::snprintf(nullptr, 0, "[%s] tid:%d %s %s(%d)::%s", level_name, thread_id,
                                   time_text, file_name.c_str(), line, operation.c_str());
  std::string head(needed > 0 ? static_cast<size_t>(needed) : 0, '\0');
  std::snprintf(head.data(), head.size() + 1, "[%s] tid:%d %s %s(%d)::%s", level_name, thread_id,
                time_text, file_name.c_str(), line, operation.c_str());
  // Reserved once, so the space, the message and the newline append without reallocating.
  head.reserve(head.size() + message.size() + 2);
  head += ' ';
  head += message;
  head += '\n';
  return head;
}

void LogTextTo(const std::shared_ptr<ILog>& log, int32_t level, const char* file, int32_t line,
               const char* operation, const std::string& message) {
  LogTextTo(log, level, file, line, operation, message, std::time(nullptr));
}

void LogTextTo(const std::shared_ptr<ILog>& log, int32_t level, const char* file, int32_t line,
               const char* operation, const std::string& message, std::time_t when) {
  // The hold is tried before the null and level checks. A held line comes back through this
  // function when the hold ends, with no hold active, and is filtered then.
  if (ZendraLogHold::Keep(log, level, file, line, operation, message, when)) return;
  if (!log || !Wants(log, level)) return;
  try {
    Emit(log, level, file, line, operation, message, when);
  } catch (...) {
    // Formatting the line failed (memory): the line is lost, never the caller.
  }
}

void LogText(int32_t level, const char* file, int32_t line, const char* operation,
             const std::string& message) {
  LogTextTo(GetCurrentLog(), level, file, line, operation, message);
}

void LogFormat(int32_t level, const char* file, int32_t line, const char* operation,
               const char* format, ...) {
  const auto log = GetCurrentLog();
  // With no sink or no format string, the line is dropped before any formatting.
  if (!log || format == nullptr) return;
  // Held lines are formatted now but filtered by level only when they are handed back.
  const bool held = ZendraLogHold::Active();
  if (!held && !Wants(log, level)) return;
  try {
    va_list args;
    va_start(args, format);
    const std::string text = VFormat(format, args);
    va_end(args);
    if (held) {
      ZendraLogHold::Keep(log, level, file, line, operation, text, std::time(nullptr));
    } else {
      // Straight to Emit, since the level was checked above.
      Emit(log, level, file, line, operation, text, std::time(nullptr));
    }
  } catch (...) {
    // Formatting errors lose the message, never the caller.
  }
}

}  // namespace zendra
