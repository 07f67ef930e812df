/*
 * Declares a ZOLTLogProtocol logger that keeps a minimum level and passes formatted entries, with
 * their numeric level, to a host callback. The level is atomic, so setLogLevel may run while other
 * threads log. The callback is a plain std::function. Entries can be formatted through static
 * functions without an instance.
 */
#ifndef CORVAX_CORE_LOG_CORVAX_LOGGER_IMPL_H_
#define CORVAX_CORE_LOG_CORVAX_LOGGER_IMPL_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvax/core/log/zolt_log_protocol.h"
#include "platform/vantry_export.h"

// Filters by level and hands each formatted entry to the host's callback.
class VANTRY_API CorvaxLoggerImpl : public ZOLTLogProtocol {
 public:
  using LevelLogCallback = std::function<void(int32_t level, const std::string& entry)>;

  CorvaxLoggerImpl() = default;
  // Written out because std::atomic can be neither copied nor moved, so the implicit copy and move
  // members would be deleted.
  CorvaxLoggerImpl(const CorvaxLoggerImpl& other);
  CorvaxLoggerImpl(CorvaxLoggerImpl&& other) noexcept;
  CorvaxLoggerImpl& operator=(const CorvaxLoggerImpl& other);
  CorvaxLoggerImpl& operator=(CorvaxLoggerImpl&& other) noexcept;
  ~CorvaxLoggerImpl() override = default;

  // Every call resets the shared instance to Verbose.
  static std::shared_ptr<CorvaxLoggerImpl> sharedInstance();

  // Hosts set this before the hub starts logging; it is not synchronised.
  void SetLevelLogCallback(LevelLogCallback callback);

  void log(ZOLTLogLevel level, const std::string& tag, const char* file, const char* function,
           int32_t line, const std::string& message) override;
  // Not part of ZOLTLogProtocol, so it can be reached only through a CorvaxLoggerImpl, not through
  // the injected protocol pointer.
  void log(ZOLTLogLevel level, const std::vector<std::string>& tags, const char* file,
           const char* function, int32_t line, const std::string& message);
  void setLogLevel(ZOLTLogLevel level) override;
  void flushLog() override {}

  static std::string createLogEntry(ZOLTLogLevel level, const std::string& tag, const char* file,
                                    const char* function, int32_t line, const std::string& message);
  static std::string logLevelToString(ZOLTLogLevel level);

 private:
  bool passes(ZOLTLogLevel level, const std::string& message) const;

  // Holds the level as its int32_t value so that it fits in an atomic; 0 is ZOLTLogLevel::Verbose.
  std::atomic<int32_t> level_{0};
  LevelLogCallback callback_;
};

#endif  // CORVAX_CORE_LOG_CORVAX_LOGGER_IMPL_H_
