#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "setup/platform/process.h"

namespace zuv::platform {

namespace {

// The shell's answers below 33.
constexpr long kShellFileNotFound = 2;    // NOLINT(google-runtime-int)
constexpr long kShellPathNotFound = 3;    // NOLINT(google-runtime-int)
constexpr long kShellAccessDenied = 5;    // NOLINT(google-runtime-int)
constexpr long kShellOutOfMemory = 8;     // NOLINT(google-runtime-int)
constexpr long kShellBadFormat = 11;      // NOLINT(google-runtime-int)
constexpr long kShellNoAssociation = 31;  // NOLINT(google-runtime-int)
constexpr long kShellStarted = 42;        // NOLINT(google-runtime-int)

// Process handles by file descriptor; called through syscall because the C
// library's declarations lack C linkage for C++ callers.
int PidfdOpen(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}
int PidfdSignal(int fd, int sig) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsZombie(const std::string& proc_dir) {
  std::ifstream stat_file(proc_dir + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) return true;  // gone meanwhile
  size_t paren = line.rfind(')');
  if (paren == std::string::npos || paren + 2 >= line.size()) return true;
  char state = line[paren + 2];
  return state == 'Z' || state == 'X';
}

std::string ExecutableName(const std::string& proc_dir) {
  std::string buffer(4096, '\0');
  ssize_t n = readlink((proc_dir + "/exe").c_str(), buffer.data(), buffer.size() - 1);
  if (n > 0) {
    buffer.resize(static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (buffer.size() > deleted.size() &&
        buffer.compare(buffer.size() - deleted.size(), deleted.size(), deleted) == 0) {
      buffer.resize(buffer.size() - deleted.size());
    }
    return BaseName(buffer);
  }
  // Other users' processes hide their executable link; their first argument
  // names the program in the usual case.
  std::ifstream cmdline(proc_dir + "/cmdline", std::ios::binary);
  std::string first;
  if (std::getline(cmdline, first, '\0') && !first.empty()) return BaseName(first);
  std::ifstream comm(proc_dir + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

void CloseRange(unsigned first, unsigned last) {
  if (first > last) return;
  if (syscall(SYS_close_range, first, last, 0) == 0) return;
  // Kernels before 5.9: one by one, up to the descriptor limit.
  long limit = sysconf(_SC_OPEN_MAX);  // NOLINT(google-runtime-int)
  if (limit < 0 || limit > 65536) limit = 65536;
  for (unsigned fd = first; fd <= last && fd < static_cast<unsigned>(limit); ++fd) close(fd);
}

// Runs in the forked child, so only async-signal-safe calls. A started
// program keeps nothing of ours: its standard streams go to /dev/null, so a
// caller reading our output through a pipe sees it end when we do, and every
// other descriptor is closed except `keep`, which closes itself at exec.
void DetachDescriptors(int keep) {
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int fd = 0; fd <= 2; ++fd) {
      if (fd != null_fd) dup2(null_fd, fd);
    }
  }
  CloseRange(3, static_cast<unsigned>(keep) - 1);
  CloseRange(static_cast<unsigned>(keep) + 1, ~0U);
}

// Starts argv[0] with no tie to this process: the intermediate child exits at
// once, so the program is adopted by the system and never waits to be reaped
// here. Answers 0 on success or the errno of the failed exec.
int SpawnDetached(const std::vector<std::string>& args, bool search_path) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  // The child's standard streams are replaced below; the report pipe must
  // not sit among them.
  for (int& end : report) {
    if (end > 2) continue;
    int moved = fcntl(end, F_DUPFD_CLOEXEC, 3);
    close(end);
    end = moved;
  }
  if (report[0] < 0 || report[1] < 0) {
    if (report[0] >= 0) close(report[0]);
    if (report[1] >= 0) close(report[1]);
    return EMFILE;
  }
  pid_t child = fork();
  if (child < 0) {
    int err = errno;
    close(report[0]);
    close(report[1]);
    return err;
  }
  if (child == 0) {
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      DetachDescriptors(report[1]);
      // The shell runs files it cannot load as programs; so must we not.
      if (search_path) {
        execvp(argv[0], argv.data());
      } else {
        execv(argv[0], argv.data());
      }
      int err = errno;
      ssize_t ignored = write(report[1], &err, sizeof(err));
      (void)ignored;
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    n = read(report[0], &err, sizeof(err));
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return err != 0 ? err : EAGAIN;
  return n == static_cast<ssize_t>(sizeof(err)) ? err : 0;
}

bool IsProgramName(const std::string& path) {
  const std::string suffix = ".exe";
  return path.size() > suffix.size() &&
         strcasecmp(path.c_str() + path.size() - suffix.size(), suffix.c_str()) == 0;
}

long ShellErrorFromErrno(int err) {  // NOLINT(google-runtime-int)
  switch (err) {
    case ENOENT:
      return kShellFileNotFound;
    case EACCES:
    case EPERM:
      return kShellAccessDenied;
    case ENOEXEC:
      return kShellBadFormat;
    case ENOMEM:
    case EAGAIN:
      return kShellOutOfMemory;
    default:
      return kShellNoAssociation;
  }
}

}  // namespace

bool SnapshotProcesses(std::vector<ProcessEntry>* processes) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  processes->clear();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);  // NOLINT(google-runtime-int)
    if (pid <= 0 || end == nullptr || *end != '\0') continue;
    std::string dir = std::string("/proc/") + entry->d_name;
    // Ended processes waiting for their parent are not running any more.
    if (IsZombie(dir)) continue;
    ProcessEntry item;
    item.pid = pid;
    item.exe_name = ExecutableName(dir);
    if (!item.exe_name.empty()) processes->push_back(item);
  }
  closedir(proc);
  return true;
}

ProcessHandle::~ProcessHandle() {
  Close();
}

bool ProcessHandle::Open(long pid, bool terminate) {  // NOLINT(google-runtime-int)
  Close();
  if (pid <= 0) return false;
  int fd = PidfdOpen(static_cast<pid_t>(pid));
  if (fd < 0) return false;
  if (terminate && PidfdSignal(fd, 0) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool ProcessHandle::Terminate() {
  return fd_ >= 0 && PidfdSignal(fd_, SIGKILL) == 0;
}

void ProcessHandle::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

long ShellOpen(const std::string& path) {  // NOLINT(google-runtime-int)
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    size_t slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
    struct stat parent_st {};
    bool parent_ok =
        stat(parent.empty() ? "/" : parent.c_str(), &parent_st) == 0 && S_ISDIR(parent_st.st_mode);
    return parent_ok ? kShellFileNotFound : kShellPathNotFound;
  }
  // The shell knows programs by their name, not by a mode bit: files copied
  // out of resources carry no execute bits here.
  if (S_ISREG(st.st_mode) && IsProgramName(path) && access(path.c_str(), X_OK) != 0) {
    chmod(path.c_str(), (st.st_mode & 0777) | ((st.st_mode & 0444) >> 2));
  }
  int err;
  if (S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) {
    // A bare name would be looked up on PATH; the shell opens this file.
    std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    err = SpawnDetached({target}, false);
  } else {
    err = SpawnDetached({"xdg-open", path}, true);
  }
  return err == 0 ? kShellStarted : ShellErrorFromErrno(err);
}

}  // namespace zuv::platform
