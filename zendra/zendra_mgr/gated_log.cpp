/*
 * Wraps each call to the host's log in a pass through the call gate and in a host-call guard. A
 * closed gate skips the call, and a fault inside the host's log is reported to standard error
 * instead of escaping.
 */
#include "zendra/zendra_mgr/gated_log.h"

#include <utility>

#include "platform/host_call.h"
#include "zendra/core/internal/call_gate.h"

namespace zendra {
namespace {

// A failing log cannot be told of its own failure: standard error is.
template <typename Call>
void Guarded(const char* what, Call&& call) {
  platform::callHost(platform::reportHostFaultToStandardError, what, std::forward<Call>(call));
}

}  // namespace

GatedLog::GatedLog(std::shared_ptr<ILog> log, std::shared_ptr<CallGate> gate)
    : log_(std::move(log)), gate_(std::move(gate)) {}

void GatedLog::Log(const std::string& line) {
  // The pass is held until the method returns, which is what lets closing the gate wait for this
  // delivery to finish.
  const CallGate::Pass pass(gate_.get());
  if (pass) Guarded("ILog::Log", [&] { log_->Log(line); });
}

void GatedLog::LevelLog(int32_t level, const std::string& line) {
  const CallGate::Pass pass(gate_.get());
  if (pass) Guarded("ILog::LevelLog", [&] { log_->LevelLog(level, line); });
}

void GatedLog::RawLog(int32_t level, const std::string& file_name, int32_t line_number,
                      const std::string& operation, const std::string& message) {
  const CallGate::Pass pass(gate_.get());
  if (pass) {
    Guarded("ILog::RawLog",
            [&] { log_->RawLog(level, file_name, line_number, operation, message); });
  }
}

int32_t GatedLog::GetLogLevel() {
  const CallGate::Pass pass(gate_.get());
  // Starts above the error level, so a closed gate, or a host fault that leaves level untouched,
  // reports a level that no line reaches.
  int32_t level = kLogError + 1;
  if (pass) Guarded("ILog::GetLogLevel", [&] { level = log_->GetLogLevel(); });
  return level;
}

}  // namespace zendra
