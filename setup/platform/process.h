#ifndef SETUP_PLATFORM_PROCESS_H_
#define SETUP_PLATFORM_PROCESS_H_

#include <string>
#include <vector>

namespace zuv::platform {

struct ProcessEntry {
  long pid = 0;          // NOLINT(google-runtime-int)
  std::string exe_name;  // base name of the executable file
};

// Every live process of the machine; false when the list cannot be taken.
bool SnapshotProcesses(std::vector<ProcessEntry>* processes);

// A process opened by id. Holding it keeps the id from being reused.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle();
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // Opens for querying, or also for ending the process when `terminate`.
  bool Open(long pid, bool terminate);  // NOLINT(google-runtime-int)
  // Ends the process at once.
  bool Terminate();
  void Close();
#if defined(_WIN32)
  bool valid() const {
    return handle_ != nullptr;
  }

 private:
  void* handle_ = nullptr;
#else
  bool valid() const {
    return fd_ >= 0;
  }

 private:
  int fd_ = -1;
#endif
};

// Opens a file the way the desktop shell does: executables start detached,
// anything else goes to the user's default handler. Above 32 is success; the
// lower values follow the shell's error numbers.
long ShellOpen(const std::string& path);  // NOLINT(google-runtime-int)

// Finds a top-level window by its exact title and keeps it above the others.
bool RaiseWindowToTopmost(const std::string& title);

}  // namespace zuv::platform

#endif  // SETUP_PLATFORM_PROCESS_H_
