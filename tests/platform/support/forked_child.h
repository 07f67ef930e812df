// Runs a test body in a forked child: the fork tests of the store, the client
// and the hub all need the same bounded wait for it.
#ifndef TESTS_PLATFORM_SUPPORT_FORKED_CHILD_H_
#define TESTS_PLATFORM_SUPPORT_FORKED_CHILD_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace platform_test {

// ThreadSanitizer refuses to start threads in a child forked from a process
// that has threads, which every fork test's child does: those tests skip in
// its build, saying so.
inline bool underThreadSanitizer() {
#if defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

constexpr const char* kNoForkUnderThreadSanitizer =
    "ThreadSanitizer cannot run threads in a child forked from a threaded process";

// Runs `body` in a forked child and gives its exit status; -1 when the child
// crashed or did not end within `limit` (it is killed then).
inline int runInForkedChild(const std::function<int()>& body, std::chrono::milliseconds limit) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  if (pid < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace platform_test

#endif  // TESTS_PLATFORM_SUPPORT_FORKED_CHILD_H_
