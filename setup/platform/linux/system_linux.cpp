/*
 * These are the Linux versions of the system helpers. Debug text goes straight to standard error,
 * and the command line is read back from the process's own proc entry.
 */
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "setup/platform/system.h"

namespace zuv::platform {

void DebugOutput(const std::string& text) {
  // One write per line keeps lines from different threads whole.
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A failed or zero-byte write ends the loop quietly, and the rest of the text is dropped.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The proc file separates arguments with null bytes, so reading up to each null yields one
// argument. An empty list counts as failure and leaves arguments unchanged.
bool ProcessCommandLine(std::vector<std::string>* arguments) {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  if (!cmdline) return false;
  std::vector<std::string> result;
  std::string item;
  while (std::getline(cmdline, item, '\0')) result.push_back(item);
  if (result.empty()) return false;
  *arguments = result;
  return true;
}

}  // namespace zuv::platform
