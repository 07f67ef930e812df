#include "zendra/core/zendra_log_hold.h"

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

thread_local int t_depth = 0;

std::vector<HeldLine>& HeldLines() {
  thread_local std::vector<HeldLine> lines;
  return lines;
}

}  // namespace

ZendraLogHold::ZendraLogHold() {
  t_depth++;
}

ZendraLogHold::~ZendraLogHold() {
  if (--t_depth > 0 || HeldLines().empty()) return;
  std::vector<HeldLine> lines;
  lines.swap(HeldLines());
  // Each call into the log goes through the host-call guard in LogTextTo; a
  // log that calls back in and logs under a lock starts a hold of its own.
  for (const HeldLine& held : lines) {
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
    HeldLines().push_back(HeldLine{log, level, file != nullptr ? file : "", line,
                                   operation != nullptr ? operation : "", message, when});
  } catch (...) {
    // Out of memory: the line is lost, never the caller.
  }
  return true;
}

}  // namespace zendra
