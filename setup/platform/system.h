#ifndef SETUP_PLATFORM_SYSTEM_H_
#define SETUP_PLATFORM_SYSTEM_H_

#include <cstddef>
#include <string>
#include <vector>

namespace zuv::platform {

// One line to the debugger output; the caller supplies the line feed.
void DebugOutput(const std::string& text);

// The command line as the program was started, the program path first.
bool ProcessCommandLine(std::vector<std::string>* arguments);

// Data carried inside the executable, found by identifier.
struct ResourceData {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};
bool FindDataResource(int id, ResourceData* out);
bool FindIconResource(int id, ResourceData* out);

// The folder browser; false when the user cancels.
bool PickFolder(const std::string& title, std::string* folder);

}  // namespace zuv::platform

#endif  // SETUP_PLATFORM_SYSTEM_H_
