#ifndef TESTS_CORVAX_SUPPORT_GATE_H_
#define TESTS_CORVAX_SUPPORT_GATE_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A condition to await with a generous limit instead of sleeping.
class Gate {
 public:
  template <typename F>
  void update(F&& f) {
    // Notified under the lock: a waiter that sees the change may destroy the
    // gate at once, which must not happen while the broadcast still runs.
    std::lock_guard<std::mutex> guard(mutex_);
    f();
    cv_.notify_all();
  }
  bool waitFor(const std::function<bool()>& ready,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, ready);
  }
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

// For states nobody signals (a file vanishing): checks every few milliseconds.
inline bool pollUntil(const std::function<bool()>& ready,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

#endif  // TESTS_CORVAX_SUPPORT_GATE_H_
