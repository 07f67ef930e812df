/*
 * Provides the building blocks of the Linux installer tests: self-deleting temporary folders, file
 * helpers, polling with a deadline, paths into the build tree, child processes with redirected
 * output and an explicit environment, an Xvfb server on a free display, and an in-process log
 * collector. ChildProcess underlies both Run, which executes a tool to its end and captures its
 * output, and XvfbSession, which keeps a server alive for the session's lifetime. Reaping is
 * tracked in reaped_, so Wait, Stop and Kill can each be called repeatedly without waiting on a
 * pid twice.
 */
#include "tests/setup/support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "setup/app/installer_log.h"

namespace zuv::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "zuvtest.XXXXXX").string();
  // mkdtemp replaces the X's in place and creates the folder with owner-only access. On failure
  // path_ stays empty, and the destructor then removes nothing.
  char* made = mkdtemp(pattern.data());
  if (made != nullptr) path_ = made;
}

TempDir::~TempDir() {
  if (!path_.empty()) RemoveTree(path_);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& data, int mode) {
  fs::create_directories(fs::path(path).parent_path());
  // Any existing file is truncated. The mode is applied afterwards with chmod, so the umask does
  // not narrow it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Folders made read-only by a test must not survive it.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec)) chmod(it->path().c_str(), 0755);
  }
  chmod(path.c_str(), 0755);
  fs::remove_all(path, ec);
}

void CopyFile(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is always checked at least once, so a zero timeout answers whether it holds now.
  // Between checks the loop sleeps 50 ms.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string BuildDir() {
  // ZUV_TEST_BUILD_DIR is a compile-time definition holding the build folder.
  return ZUV_TEST_BUILD_DIR;
}
std::string ZuvSetupPath() {
  return BuildDir() + "/bin/ZuvSetup";
}
std::string PayloadDir() {
  return BuildDir() + "/setup/payload";
}
std::string ArtifactsDir() {
  std::string dir = BuildDir() + "/tests/setup/artifacts";
  // The folder is created on each call, so a caller may write into it at once.
  fs::create_directories(dir);
  return dir;
}

ChildProcess::~ChildProcess() {
  Kill();
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         const std::string& stderr_path, const std::string& cwd) {
  std::vector<std::string> env_strings;
  // Inherited variables are kept except those the caller sets, so env only needs additions and
  // overrides, and each key appears exactly once.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string item = *e;
    std::string key = item.substr(0, item.find('='));
    if (env.count(key) == 0) env_strings.push_back(item);
  }
  for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& item : env_strings) envp.push_back(item.data());
  envp.push_back(nullptr);
  // Copied because execve takes mutable char pointers while argv is const.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& item : args) argp.push_back(item.data());
  argp.push_back(nullptr);

  // Both pointer arrays are built before fork, so the child only calls async-signal-safe
  // functions.
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Exit code 126 reports a working folder that could not be entered, and 127 an execve failure;
    // both show up through Wait.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, STDIN_FILENO);
    if (!stderr_path.empty()) {
      // Opened in append mode, so several starts can share one log and it can be read while the
      // child writes.
      int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (err >= 0) {
        dup2(err, STDERR_FILENO);
        dup2(err, STDOUT_FILENO);
      }
    }
    // The child leads a new process group, separate from the test program's.
    setpgid(0, 0);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  pid_ = pid;
  reaped_ = false;
  return true;
}

// Polls with WNOHANG every 20 ms, so a time-out leaves the child running. Once the child is
// reaped, the stored status is reused and later calls answer at once.
int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return -1;
  if (!reaped_) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      pid_t done = waitpid(pid_, &status_, WNOHANG);
      if (done == pid_) {
        reaped_ = true;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A child ended by a signal answers -1, the same as a time-out.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool ChildProcess::running() {
  if (pid_ < 0 || reaped_) return false;
  // A zero timeout polls once. A -1 with reaped_ still false means no exit was seen, while a -1
  // after reaping means a signal ended the child.
  return Wait(std::chrono::milliseconds(0)) == -1 && !reaped_;
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (pid_ < 0 || reaped_) return;
  kill(pid_, SIGTERM);
  // SIGTERM comes first so the process can clean up; Kill ends it if it lingers past grace.
  if (Wait(grace) == -1) Kill();
}

void ChildProcess::Kill() {
  if (pid_ < 0 || reaped_) return;
  kill(pid_, SIGKILL);
  // The blocking waitpid reaps the killed child, so no zombie remains and pid_ is never waited on
  // again.
  waitpid(pid_, &status_, 0);
  reaped_ = true;
}

std::string FindProgram(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    if (access((folder + name).c_str(), X_OK) == 0) return folder + name;
  }
  // Falls back to /usr/bin so the caller always gets a path; execve then fails with 127 if nothing
  // is there.
  return "/usr/bin/" + name;
}

int Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        std::string* out) {
  // The capture file lives in a temporary folder that is removed when Run returns, after its
  // content is read.
  TempDir dir;
  std::string capture = dir / "out.txt";
  ChildProcess child;
  std::vector<std::string> args = argv;
  // Bare names are resolved here because execve does not search PATH.
  if (args[0].find('/') == std::string::npos) args[0] = FindProgram(args[0]);
  // Standard output and standard error both land in the capture, so out receives both.
  if (!child.Start(args, env, capture)) return -1;
  // Waits at most 120 s; a command still running then is killed by child's destructor.
  int code = child.Wait(std::chrono::seconds(120));
  if (out != nullptr) *out = ReadFile(capture);
  return code;
}

namespace {

// The process a display lock file names, 0 when none.
long LockOwner(const std::string& lock) {  // NOLINT(google-runtime-int)
  // The lock file holds the owner's pid as text; atol answers 0 for a missing or unreadable file.
  return std::atol(ReadFile(lock).c_str());
}

// A lock left by a server that died is no lock: the next server takes it over.
bool LiveLock(const std::string& lock) {
  long pid = LockOwner(lock);  // NOLINT(google-runtime-int)
  // kill with signal 0 only checks that the process exists, and EPERM means it exists under
  // another user. An existing lock with no readable pid is treated as live.
  return Exists(lock) && (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A server listens there; a socket file may also be left by one that died.
bool Accepts(const std::string& socket_path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most one byte less than sun_path is copied, so the zero-initialised address stays
  // terminated.
  socket_path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  // connect succeeds only while a server listens on that socket.
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

}  // namespace

XvfbSession::~XvfbSession() {
  // Asked first, so that the server removes its lock and socket itself.
  server_.Stop(std::chrono::seconds(10));
}

bool XvfbSession::Start(int dpi) {
  // The start offset taken from the pid spreads parallel test programs over display numbers 90 to
  // 389 before the search runs on up to 999.
  for (int n = 90 + getpid() % 300; n < 1000; ++n) {
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (LiveLock(lock)) continue;
    std::string log = (fs::temp_directory_path() / ("zuv-xvfb-" + std::to_string(n) + ".log"));
    // -noreset: by default the server resets when its last client leaves,
    // and a client connecting during the reset is turned away; the probe
    // below and each short-lived xdotool call are such last clients.
    if (!server_.Start({"/usr/bin/Xvfb", ":" + std::to_string(n), "-screen", "0", "1600x1200x24",
                        "-dpi", std::to_string(dpi), "-nolisten", "tcp", "-noreset"},
                       {}, log)) {
      return false;
    }
    // Up once the lock names our server and the socket accepts: a socket
    // alone may be another server's, or left by one that died.
    pid_t pid = server_.pid();
    bool up =
        WaitFor([&] { return !server_.running() || (LockOwner(lock) == pid && Accepts(socket)); },
                std::chrono::seconds(30));
    if (up && server_.running()) {
      display_ = ":" + std::to_string(n);
      return true;
    }
    // Lost a race for this number; try the next one.
    server_.Kill();
  }
  return false;
}

void AddSanitizerEnv(std::map<std::string, std::string>* env) {
  (*env)["LSAN_OPTIONS"] = std::string("suppressions=") + ZUV_TEST_SOURCE_DIR +
                           "/tests/setup/support/lsan_gtk.supp:print_suppressions=0";
  (*env)["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0";
}

LogCapture::LogCapture() {
  // Appends under the mutex, which every reader also takes.
  SetLogObserver([this](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  });
}

LogCapture::~LogCapture() {
  // Cleared in the destructor, so the callback capturing this is not left registered after the
  // object is gone.
  SetLogObserver(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::Has(const std::string& line) const {
  return Find(line) >= 0;
}

int LogCapture::Find(const std::string& line, int from) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A negative from is treated as 0.
  for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines_.size(); ++i) {
    if (lines_[i] == line) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  return result;
}

}  // namespace zuv::test
