#ifndef TESTS_CORVAX_SUPPORT_CORVAX_LOG_CAPTURE_H_
#define TESTS_CORVAX_SUPPORT_CORVAX_LOG_CAPTURE_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvax/core/log/corvax_logger_impl.h"
#include "corvax/core/mediator/corvax_active_param.h"
#include "corvax/core/model/corvax_param.h"

// Installs hub parameters whose logger records every entry, for as long as
// the capture lives.
class CorvaxLogCapture {
 public:
  CorvaxLogCapture() {
    auto logger = std::make_shared<CorvaxLoggerImpl>();
    // The entries belong to the logger's callback as much as to the capture:
    // a library thread that took the logger before the capture went (a
    // transfer finishing after the test's end) still writes its line.
    logger->SetLevelLogCallback([entries = entries_](int32_t, const std::string& entry) {
      std::lock_guard<std::mutex> guard(entries->mutex);
      entries->lines.push_back(entry);
    });
    param_ = std::make_shared<CorvaxParam>();
    param_->depends.log = logger;
    param_->initMediatorCenter();
    CorvaxActiveParam::set(param_);
  }
  ~CorvaxLogCapture() { CorvaxActiveParam::set(nullptr); }
  CorvaxLogCapture(const CorvaxLogCapture&) = delete;
  CorvaxLogCapture& operator=(const CorvaxLogCapture&) = delete;

  std::vector<std::string> entries() const {
    std::lock_guard<std::mutex> guard(entries_->mutex);
    return entries_->lines;
  }
  bool contains(const std::string& text) const {
    for (const auto& entry : entries()) {
      if (entry.find(text) != std::string::npos) return true;
    }
    return false;
  }
  const std::shared_ptr<CorvaxParam>& param() const { return param_; }

 private:
  struct Entries {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
  std::shared_ptr<CorvaxParam> param_;
};

#endif  // TESTS_CORVAX_SUPPORT_CORVAX_LOG_CAPTURE_H_
