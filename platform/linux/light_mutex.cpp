#include "platform/light_mutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// The futex calls take the word's address; std::atomic<int> is a plain int
// in memory on every target here.
static_assert(sizeof(std::atomic<int>) == sizeof(int), "futex word");

void LightMutex::waitWhile(int value) {
  // EAGAIN (the word changed already) and EINTR both send the caller back
  // to look at the word again.
  syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr,
          0);
}

void LightMutex::wakeOne() {
  syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace platform
