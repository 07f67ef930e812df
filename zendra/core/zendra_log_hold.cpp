#include "zendra/core/zendra_log_hold.h"

#include <memory>
#include <utility>
#include <vector>

#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

// Copies: a held line may outlive the texts it was made with.
struct HeldLine {
  std::shared_ptr<ILog> log;
  int32_t level;
  std::string file;
  int32_t line;
  std::string operation;
  std::string message;
  std::time_t when;
};

// Trivial thread-locals only: mingw's runtime runs the destructors of
// thread-local objects after it has freed their storage. The list exists only
// while a hold has lines, so nothing is left for a thread's end.
thread_local int t_depth = 0;
thread_local std::vector<HeldLine>* t_lines = nullptr;

}  // namespace

ZendraLogHold::ZendraLogHold() {
  t_depth++;
}

ZendraLogHold::~ZendraLogHold() {
  if (--t_depth > 0 || t_lines == nullptr) return;
  std::unique_ptr<std::vector<HeldLine>> lines(t_lines);
  t_lines = nullptr;
  // Each call into the log goes through the host-call guard in LogTextTo; a
  // log that calls back in and logs under a lock starts a hold of its own.
  for (const HeldLine& held : *lines) {
    LogTextTo(held.log, held.level, held.file.c_str(), held.line, held.operation.c_str(),
              held.message, held.when);
  }
}

bool ZendraLogHold::Active() {
  return t_depth > 0;
}

bool ZendraLogHold::Keep(const std::shared_ptr<ILog>& log, int32_t level, const char* file,
                         int32_t line, const char* operation, const std::string& message,
                         std::time_t when) {
  if (t_depth == 0 || !log) return false;
  try {
    if (t_lines == nullptr) t_lines = new std::vector<HeldLine>;
    t_lines->push_back(HeldLine{log, level, file != nullptr ? file : "", line,
                                operation != nullptr ? operation : "", message, when});
  } catch (...) {
    // Out of memory: the line is lost, never the caller.
  }
  return true;
}

}  // namespace zendra
