#include "corvax/core/log/corvax_log_hold.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/host_call.h"

namespace {

// Copies: a held entry may outlive the texts it was made with.
struct HeldEntry {
  std::shared_ptr<ZOLTLogProtocol> logger;
  ZOLTLogLevel level;
  std::string tag;
  std::string file;
  std::string function;
  int32_t line;
  std::string message;
};

// Trivial thread-locals only: mingw's runtime runs the destructors of
// thread-local objects after it has freed their storage. The list exists only
// while a hold has entries, so nothing is left for a thread's end.
thread_local int t_depth = 0;
thread_local std::vector<HeldEntry>* t_entries = nullptr;

}  // namespace

CorvaxLogHold::CorvaxLogHold() {
  t_depth++;
}

CorvaxLogHold::~CorvaxLogHold() {
  if (--t_depth > 0 || t_entries == nullptr) return;
  std::unique_ptr<std::vector<HeldEntry>> entries(t_entries);
  t_entries = nullptr;
  for (const HeldEntry& entry : *entries) {
    // Delivered from a destructor: what the logger throws stops here, and a
    // failing logger cannot be told of its own failure.
    platform::callHost(platform::reportHostFaultToStandardError, "ZOLTLogProtocol::log", [&] {
      entry.logger->log(entry.level, entry.tag, entry.file.c_str(), entry.function.c_str(),
                        entry.line, entry.message);
    });
  }
}

bool CorvaxLogHold::keep(const std::shared_ptr<ZOLTLogProtocol>& logger, ZOLTLogLevel level,
                         const std::string& tag, const char* file, const char* function,
                         int32_t line, const std::string& message) {
  if (t_depth == 0 || !logger || message.empty()) return false;
  if (t_entries == nullptr) t_entries = new std::vector<HeldEntry>;
  t_entries->push_back(HeldEntry{logger, level, tag, file != nullptr ? file : "",
                                 function != nullptr ? function : "", line, message});
  return true;
}
