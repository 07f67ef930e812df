#include "platform/current_thread.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

int32_t CurrentThreadId() {
  // Cached per thread: the id never changes and logging is hot.
  thread_local const auto id = static_cast<int32_t>(::syscall(SYS_gettid));
  return id;
}

void BlockBrokenPipeSignal() {
  // OpenSSL writes to its sockets without MSG_NOSIGNAL. Blocked, the signal
  // a write to a closed connection raises stays pending on this thread and
  // the write fails with EPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace platform
