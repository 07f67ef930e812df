/*
 * Filters entries by an atomic level threshold, formats them as "level | tag | function | line |
 * message" and hands the text to a callback.
 */
#include "corvax/core/log/corvax_logger_impl.h"

#include <utility>

// Atomics cannot be copied, so the level is loaded and stored.
CorvaxLoggerImpl::CorvaxLoggerImpl(const CorvaxLoggerImpl& other)
    : level_(other.level_.load()), callback_(other.callback_) {}

CorvaxLoggerImpl::CorvaxLoggerImpl(CorvaxLoggerImpl&& other) noexcept
    : level_(other.level_.load()), callback_(std::move(other.callback_)) {}

CorvaxLoggerImpl& CorvaxLoggerImpl::operator=(const CorvaxLoggerImpl& other) {
  if (this != &other) {
    level_ = other.level_.load();
    callback_ = other.callback_;
  }
  return *this;
}

CorvaxLoggerImpl& CorvaxLoggerImpl::operator=(CorvaxLoggerImpl&& other) noexcept {
  if (this != &other) {
    level_ = other.level_.load();
    callback_ = std::move(other.callback_);
  }
  return *this;
}

std::shared_ptr<CorvaxLoggerImpl> CorvaxLoggerImpl::sharedInstance() {
  // Never destroyed, so threads still logging at exit find it intact.
  static const auto* const instance =
      new std::shared_ptr<CorvaxLoggerImpl>(std::make_shared<CorvaxLoggerImpl>());
  (*instance)->setLogLevel(ZOLTLogLevel::Verbose);
  return *instance;
}

void CorvaxLoggerImpl::SetLevelLogCallback(LevelLogCallback callback) {
  callback_ = std::move(callback);
}

bool CorvaxLoggerImpl::passes(ZOLTLogLevel level, const std::string& message) const {
  // With the level at Info (2), a Debug (1) entry is dropped.
  return static_cast<int32_t>(level) >= level_.load() && !message.empty();
}

void CorvaxLoggerImpl::log(ZOLTLogLevel level, const std::string& tag, const char* file,
                           const char* function, int32_t line, const std::string& message) {
  if (!passes(level, message)) return;
  std::string entry = createLogEntry(level, tag, file, function, line, message);
  // Without a callback the entry is built and then dropped.
  if (callback_) callback_(static_cast<int32_t>(level), entry);
}

void CorvaxLoggerImpl::log(ZOLTLogLevel level, const std::vector<std::string>& tags,
                           const char* file, const char* function, int32_t line,
                           const std::string& message) {
  if (!passes(level, message)) return;
  std::string tag;
  // Tags are joined with no separator: {"a", "b"} gives "ab".
  for (const auto& part : tags) tag += part;
  // Virtual on purpose: a subclass overriding the single-tag form sees the joined tag.
  log(level, tag, file, function, line, message);
}

void CorvaxLoggerImpl::setLogLevel(ZOLTLogLevel level) {
  level_ = static_cast<int32_t>(level);
}

std::string CorvaxLoggerImpl::createLogEntry(ZOLTLogLevel level, const std::string& tag,
                                             const char* /*file*/, const char* function,
                                             int32_t line, const std::string& message) {
  std::string entry = logLevelToString(level);
  entry += " | ";
  entry += tag;
  entry += " | ";
  entry += function != nullptr ? function : "";
  entry += " | ";
  entry += std::to_string(line);
  entry += " | ";
  entry += message;
  return entry;
}

std::string CorvaxLoggerImpl::logLevelToString(ZOLTLogLevel level) {
  switch (static_cast<int32_t>(level)) {
    case 0:
      return "[Verbose]";
    case 1:
      return "[Debug]";
    case 2:
      return "[Info]";
    case 3:
      return "[Warn]";
    case 4:
      return "[Error❌]";
    case 5:
      return "[Fatal]";
    // A level outside 0 to 5 gets an empty label.
    default:
      return std::string();
  }
}
