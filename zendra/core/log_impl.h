#ifndef ZENDRA_CORE_LOG_IMPL_H_
#define ZENDRA_CORE_LOG_IMPL_H_

#include <functional>
#include <mutex>

#include "zendra/core/i_log.h"

namespace zendra {

// Forwards lines to up to three sinks; an unset sink is skipped. Sinks run
// on the logging thread, possibly on several at once. Sinks are swapped
// under a lock, so a sink may be replaced while other threads log. Level
// defaults to kLogTrace (everything).
class VANTRY_API LogImpl : public ILog {
 public:
  using LogSink = std::function<void(const std::string&)>;
  using LevelLogSink = std::function<void(int32_t, const std::string&)>;
  using RawLogSink = std::function<void(int32_t, const std::string&, int32_t, const std::string&,
                                        const std::string&)>;

  void SetLogSink(LogSink sink);
  void SetLevelLogSink(LevelLogSink sink);
  void SetRawLogSink(RawLogSink sink);
  // Copies of the sinks in force.
  LogSink GetLogSink() const;
  LevelLogSink GetLevelLogSink() const;
  RawLogSink GetRawLogSink() const;
  // A ZendraLogLevel; lower levels are dropped.
  void SetLogLevel(int32_t level);

  void Log(const std::string& line) override;
  void LevelLog(int32_t level, const std::string& line) override;
  void RawLog(int32_t level, const std::string& file_name, int32_t line_number,
              const std::string& operation, const std::string& message) override;
  int32_t GetLogLevel() override;

 private:
  mutable std::mutex mutex_;
  LogSink log_sink_;
  LevelLogSink level_log_sink_;
  RawLogSink raw_log_sink_;
  int32_t log_level_ = kLogTrace;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_LOG_IMPL_H_
