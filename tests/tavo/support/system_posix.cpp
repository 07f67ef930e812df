// What the store's test support needs from a POSIX system: temporary
// folders, process ids and child processes with pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/tavo/support/test_support.h"

namespace tavo_test {

// Gives the store's tests POSIX temporary folders, a look at this process's open files, and child
// processes reached through one pipe each way. TempDir makes a fresh folder under the given base
// or the system temporary folder and deletes it, contents included, when destroyed. A Child forks
// and runs a program with its stdin and stdout (and stderr, when asked) on the pipes. readLine
// splits the child's output into lines, writeLine sends one, and wait keeps the exit status, so
// the destructor kills and reaps only a child whose status was never collected.
TempDir::TempDir(const std::string& base) {
  std::string pattern =
      ((base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base)) /
       "tavo-test-XXXXXX")
          .string();
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern must sit in writable storage of
  // unchanged length.
  if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are swallowed so that the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

int64_t currentProcessId() {
  return getpid();
}

bool isOpenHere(const std::string& path) {
  std::error_code error;
  // The descriptor links read back as resolved absolute paths, so the wanted path is resolved the
  // same way; a path that cannot be resolved counts as not open.
  const std::filesystem::path wanted = std::filesystem::canonical(path, error);
  if (error) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == wanted) return true;
  }
  return false;
}

std::string helperPath() {
  return TAVO_TEST_HELPER_PATH;
}

Child::Child(const std::vector<std::string>& argv, bool mergeStderr) {
  int toChild[2];
  int fromChild[2];
  // With O_CLOEXEC no other child inherits these ends; the copies dup2 places on 0 and 1 lose the
  // flag and survive execv.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    if (mergeStderr) dup2(fromChild[1], STDERR_FILENO);
    execv(args[0], args.data());
    // Reached only when execv fails, so wait then reports 127.
    _exit(127);
  }
  // Without closing the parent's copy of the child's write end, readLine would never see end of
  // file after the child exits.
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
}

Child::~Child() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  if (status_ < 0 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Child::readLine(std::string* line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      *line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // Once the time is up, one last look at what is already there.
    struct pollfd fd = {out_, POLLIN, 0};
    int rc = poll(&fd, 1, static_cast<int>(left > 0 ? left : 0));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the child closed its output, so the call fails before the deadline.
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void Child::writeLine(const std::string& line) {
  std::string text = line + "\n";
  if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("write to child failed");
  }
}

int Child::wait(int timeoutMs) {
  if (status_ >= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t rc = waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) {
      // A child killed by SIGKILL (9) yields 137, the value the tests compare with 128 + SIGKILL.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // Returns -1 while the child still runs.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int64_t Child::pid() const {
  return pid_;
}

void Child::kill(int signal) {
  ::kill(pid_, signal);
}

}  // namespace tavo_test
