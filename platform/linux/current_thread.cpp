#include "platform/current_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

int32_t CurrentThreadId() {
  // Cached per thread: the id never changes and logging is hot.
  thread_local const auto id = static_cast<int32_t>(::syscall(SYS_gettid));
  return id;
}

}  // namespace platform
