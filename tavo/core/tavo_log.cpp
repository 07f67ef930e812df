#include "tavo/core/tavo_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/host_call.h"
#include "platform/platform_log.h"

namespace tavo_log {

std::atomic<int> g_currentLogLevel{TavoLogInfo};

namespace {

// Handlers are swapped while other threads log; each call keeps its own copy.
std::mutex& handlerMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::shared_ptr<TavoLogHandler>& handlerSlot() {
  static auto* slot = new std::shared_ptr<TavoLogHandler>;
  return *slot;
}

const char* levelLetter(TavoLogLevel level) {
  switch (level) {
    case TavoLogDebug:
      return "D";
    case TavoLogInfo:
      return "I";
    case TavoLogWarning:
      return "W";
    case TavoLogError:
      return "E";
    default:
      return "N";
  }
}

// Copies: a held line may outlive the texts it was logged with.
struct HeldLine {
  TavoLogLevel level;
  std::string file;
  int line;
  std::string function;
  std::string message;
};

// Trivial thread-locals only: on the path every store call takes, and
// because mingw's runtime runs the destructors of thread-local objects after
// it has freed their storage (a thread ending after it held a line freed a
// stale pointer). The list exists only while a hold has lines, so nothing is
// left for a thread's end.
thread_local int t_holdDepth = 0;
thread_local std::vector<HeldLine>* t_heldLines = nullptr;

void deliver(TavoLogLevel level, const char* name, int line, const char* function,
             const std::string& message) {
  std::shared_ptr<TavoLogHandler> handler;
  {
    std::lock_guard<std::mutex> guard(handlerMutex());
    handler = handlerSlot();
  }
  if (handler) {
    // Lines are delivered from destructors and from calls that promise not
    // to throw, and the handler cannot be told of its own failure: what it
    // throws stops here.
    platform::callHost(platform::reportHostFaultToStandardError, "the store log handler",
                       [&] { (*handler)(level, name, line, function, message); });
    return;
  }
  std::string text = formatStdoutLine(level, name, line, function, message);
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

}  // namespace

void holdLines() {
  t_holdDepth++;
}

void releaseLines() {
  if (--t_holdDepth > 0 || t_heldLines == nullptr) return;
  // Taken off the thread first: a handler that calls the store holds lines
  // of its own meanwhile.
  std::unique_ptr<std::vector<HeldLine>> lines(t_heldLines);
  t_heldLines = nullptr;
  for (const HeldLine& held : *lines) {
    deliver(held.level, held.file.c_str(), held.line, held.function.c_str(), held.message);
  }
}

void setLogLevel(TavoLogLevel level) {
  g_currentLogLevel.store(level);
  platform::setLogLevel(level);
}

void setLogHandler(TavoLogHandler handler) {
  std::shared_ptr<TavoLogHandler> next;
  if (handler) next = std::make_shared<TavoLogHandler>(std::move(handler));
  std::lock_guard<std::mutex> guard(handlerMutex());
  handlerSlot() = std::move(next);
}

const char* shortFileName(const char* path) {
  if (path == nullptr) return "";
  for (const char* root : {"/tavo/core/", "/platform/"}) {
    const char* found = strstr(path, root);
    if (found != nullptr) return found + 1;
  }
  return path;
}

std::string formatStdoutLine(TavoLogLevel level, const char* file, int line, const char* function,
                             const std::string& message) {
  char head[512];
  snprintf(head, sizeof(head), "[%s] <%s:%d::%s> ", levelLetter(level), file, line, function);
  return std::string(head) + message + "\n";
}

void logMessage(TavoLogLevel level, const char* file, int line, const char* function,
                const std::string& message) {
  if (static_cast<int>(level) < g_currentLogLevel.load()) return;
  const char* name = shortFileName(file);
  if (t_holdDepth > 0) {
    if (t_heldLines == nullptr) t_heldLines = new std::vector<HeldLine>;
    t_heldLines->push_back(
        HeldLine{level, name, line, function != nullptr ? function : "", message});
    return;
  }
  deliver(level, name, line, function, message);
}

void log(TavoLogLevel level, const char* file, int line, const char* function, const char* format,
         ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  std::string message;
  if (length >= static_cast<int>(sizeof(buffer))) {
    message.resize(static_cast<size_t>(length) + 1);
    va_start(args, format);
    vsnprintf(&message[0], message.size(), format, args);
    va_end(args);
    message.resize(static_cast<size_t>(length));
  } else if (length > 0) {
    message.assign(buffer, static_cast<size_t>(length));
  }
  logMessage(level, file, line, function, message);
}

}  // namespace tavo_log
