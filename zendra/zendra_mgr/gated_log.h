#ifndef ZENDRA_ZENDRA_MGR_GATED_LOG_H_
#define ZENDRA_ZENDRA_MGR_GATED_LOG_H_

#include <memory>
#include <string>

#include "zendra/core/i_log.h"

namespace zendra {

class CallGate;

// The host's log as the client sees it: every line passes through `gate`,
// and once the gate is closed lines are dropped. A request thread may still
// be finishing its work after Destroy (logging as it goes); closing the gate
// in Destroy waits for a line being delivered on another thread and keeps
// later ones from reaching a log the host may have freed.
class GatedLog : public ILog {
 public:
  GatedLog(std::shared_ptr<ILog> log, std::shared_ptr<CallGate> gate);

  void Log(const std::string& line) override;
  void LevelLog(int32_t level, const std::string& line) override;
  void RawLog(int32_t level, const std::string& file_name, int32_t line_number,
              const std::string& operation, const std::string& message) override;
  // Above every level once closed, so lines are not even formatted.
  int32_t GetLogLevel() override;

 private:
  const std::shared_ptr<ILog> log_;
  const std::shared_ptr<CallGate> gate_;
};

}  // namespace zendra

#endif  // ZENDRA_ZENDRA_MGR_GATED_LOG_H_
