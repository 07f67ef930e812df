#include "zendra/zendra_mgr/gated_log.h"

#include <utility>

#include "zendra/core/internal/call_gate.h"

namespace zendra {

GatedLog::GatedLog(std::shared_ptr<ILog> log, std::shared_ptr<CallGate> gate)
    : log_(std::move(log)), gate_(std::move(gate)) {}

void GatedLog::Log(const std::string& line) {
  const CallGate::Pass pass(gate_.get());
  if (pass) log_->Log(line);
}

void GatedLog::LevelLog(int32_t level, const std::string& line) {
  const CallGate::Pass pass(gate_.get());
  if (pass) log_->LevelLog(level, line);
}

void GatedLog::RawLog(int32_t level, const std::string& file_name, int32_t line_number,
                      const std::string& operation, const std::string& message) {
  const CallGate::Pass pass(gate_.get());
  if (pass) log_->RawLog(level, file_name, line_number, operation, message);
}

int32_t GatedLog::GetLogLevel() {
  const CallGate::Pass pass(gate_.get());
  return pass ? log_->GetLogLevel() : kLogError + 1;
}

}  // namespace zendra
