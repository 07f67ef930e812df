#ifndef SETUP_APP_FINISHED_EVENT_H_
#define SETUP_APP_FINISHED_EVENT_H_

#include <atomic>

namespace zuv {

// A manual-reset event: once set it stays set.
class FinishedEvent {
 public:
  void Set() { set_.store(true, std::memory_order_release); }
  bool IsSet() const { return set_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> set_{false};
};

// The one event of the process, shared by the progress and monitor threads.
FinishedEvent& InstallFinishedEvent();

}  // namespace zuv

#endif  // SETUP_APP_FINISHED_EVENT_H_
