#include "platform/light_mutex.h"

namespace platform {

void LightMutex::lockContended(int seen) {
  // Marking the word 2 before each sleep makes the holder's release wake
  // someone; a thread that takes the lock this way leaves it 2, which at
  // worst costs one needless wake.
  int state = seen == 2 ? 2 : state_.exchange(2, std::memory_order_acquire);
  while (state != 0) {
    waitWhile(2);
    state = state_.exchange(2, std::memory_order_acquire);
  }
}

void LightMutex::unlockContended() {
  state_.store(0, std::memory_order_release);
  wakeOne();
}

}  // namespace platform
