#include "corvax/core/log/corvax_log_hold.h"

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

thread_local int t_depth = 0;

std::vector<HeldEntry>& heldEntries() {
  thread_local std::vector<HeldEntry> entries;
  return entries;
}

}  // namespace

CorvaxLogHold::CorvaxLogHold() {
  t_depth++;
}

CorvaxLogHold::~CorvaxLogHold() {
  if (--t_depth > 0 || heldEntries().empty()) return;
  std::vector<HeldEntry> entries;
  entries.swap(heldEntries());
  for (const HeldEntry& entry : entries) {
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
  heldEntries().push_back(HeldEntry{logger, level, tag, file != nullptr ? file : "",
                                    function != nullptr ? function : "", line, message});
  return true;
}
