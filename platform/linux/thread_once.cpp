/*
 * Runs a function once per token: the token goes from 0 to 1 while it runs, then to 2.
 */
#include "platform/thread_once.h"

#include <time.h>

#include "platform/platform_log.h"

namespace platform {

void threadOnce(ThreadOnceToken* token, void (*function)()) {
  for (;;) {
    int32_t state = 0;
    if (token->compare_exchange_strong(state, 1)) {
      function();
      token->store(2);
      return;
    }
    if (state == 2) return;
    if (state != 1) {
      PLATFORM_LOG(kLogError, "ThreadOnce", "should never happen:%d", state);
      return;
    }
    // Callers that lose the race poll every millisecond until the winner stores 2.
    struct timespec pause = {0, 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace platform
