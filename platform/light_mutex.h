// A mutex for short holds on hot paths: taking and releasing it without
// contention is one atomic instruction each, inline, where a library mutex
// spends a hundred instructions in calls. A contended lock sleeps in the
// system until the holder lets go. Nothing waits on it as a condition
// variable would; use platform::Mutex for that.
//
// The word is 0 (free), 1 (held) or 2 (held, and someone may be asleep on
// it): only a release that finds 2 wakes a sleeper.
#ifndef PLATFORM_LIGHT_MUTEX_H_
#define PLATFORM_LIGHT_MUTEX_H_

#include <atomic>

#include "platform/thread_annotations.h"
#include "platform/vantry_export.h"

namespace platform {

// Exported because the store's public header holds one; the contended paths
// are out of line.
class VANTRY_API CAPABILITY("mutex") LightMutex {
 public:
  LightMutex() = default;
  LightMutex(const LightMutex&) = delete;
  LightMutex& operator=(const LightMutex&) = delete;

  void lock() ACQUIRE() {
    int expected = 0;
    if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
      lockContended(expected);
    }
  }
  bool try_lock() TRY_ACQUIRE(true) {
    int expected = 0;
    return state_.compare_exchange_strong(expected, 1, std::memory_order_acquire);
  }
  void unlock() RELEASE() {
    if (state_.fetch_sub(1, std::memory_order_release) != 1) unlockContended();
  }
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  // `seen` is what the failed first attempt found.
  void lockContended(int seen);
  // After a release that found 2: frees the word and wakes one sleeper.
  void unlockContended();
  // The system's part (linux/, win32/): sleeps while the word still holds
  // `value` (or returns at once; wake-ups may be spurious), and wakes one
  // thread asleep on the word.
  void waitWhile(int value);
  void wakeOne();

  std::atomic<int> state_{0};
};

}  // namespace platform

#endif  // PLATFORM_LIGHT_MUTEX_H_
