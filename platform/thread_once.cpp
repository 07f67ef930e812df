/*
 * Implements threadOnce with a three-state token: the caller that swaps 0 for 1 runs the function
 * and stores 2, while later callers poll until then.
 */
#include "platform/thread_once.h"

#include <chrono>
#include <thread>

#include "platform/platform_log.h"

namespace platform {

void threadOnce(ThreadOnceToken* token, void (*function)()) {
  for (;;) {
    int32_t state = 0;
    // On failure compare_exchange_strong writes the token's current value into state, which the
    // checks below read.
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
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace platform
