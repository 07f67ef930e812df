#ifndef CORVAX_CORE_CONFIG_FETCH_CORVAX_COMPLETION_SLOT_H_
#define CORVAX_CORE_CONFIG_FETCH_CORVAX_COMPLETION_SLOT_H_

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

// Holds one request's completion until the answer or the deadline claims it.
// Whoever comes second gets nothing, so the completion runs exactly once, and
// the loser no longer keeps what the completion captured alive.
template <typename Completion>
class CorvaxCompletionSlot {
 public:
  explicit CorvaxCompletionSlot(Completion completion) : completion_(std::move(completion)) {}

  // The completion for the first caller, an empty one for every later caller.
  Completion take() EXCLUDES(mutex_) {
    platform::MutexLock guard(&mutex_);
    Completion taken = std::move(completion_);
    completion_ = Completion();
    return taken;
  }

  void setTimerId(uint64_t id) { timerId_.store(id); }
  uint64_t timerId() const { return timerId_.load(); }

 private:
  platform::Mutex mutex_;
  Completion completion_ GUARDED_BY(mutex_);
  std::atomic<uint64_t> timerId_{0};
};

#endif  // CORVAX_CORE_CONFIG_FETCH_CORVAX_COMPLETION_SLOT_H_
