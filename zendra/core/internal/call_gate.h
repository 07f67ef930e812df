#ifndef ZENDRA_CORE_INTERNAL_CALL_GATE_H_
#define ZENDRA_CORE_INTERNAL_CALL_GATE_H_

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace zendra {

// Counts the threads inside calls to something that is about to go away
// (a listener, a data store's notifications). Close turns later calls away
// and waits until every call under way on another thread has ended; calls on
// the closing thread itself are not waited for, so a listener may remove
// itself, or the store it listens to, from inside its own call.
//
// The wait is on calls, not on a lock held across them: no lock of the gate
// is held while the call runs. The mutex is a leaf.
class CallGate {
 public:
  CallGate() = default;
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // One call through the gate, or none when it is closed.
  class Pass {
   public:
    explicit Pass(CallGate* gate) : gate_(gate), open_(gate->Enter()) {}
    ~Pass() {
      if (open_) gate_->Leave();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    explicit operator bool() const { return open_; }

   private:
    CallGate* const gate_;
    const bool open_;
  };

  // Turns later calls away and waits for those under way elsewhere. False
  // when the gate was closed already; it still waits then, so every closer
  // returns only once the calls have ended.
  bool Close() {
    platform::MutexLock lock(&mutex_);
    const bool first = !closed_;
    closed_ = true;
    while (InsideElsewhere()) idle_.Wait(&mutex_);
    return first;
  }

  // As Close, but a thread that is inside a call itself does not wait: two
  // calls that each close the gate from inside would wait for each other.
  void CloseUnlessInside() {
    platform::MutexLock lock(&mutex_);
    closed_ = true;
    const std::thread::id self = std::this_thread::get_id();
    if (std::find(inside_.begin(), inside_.end(), self) != inside_.end()) return;
    while (InsideElsewhere()) idle_.Wait(&mutex_);
  }

  // Turns later calls away without waiting for those under way.
  void Shut() {
    platform::MutexLock lock(&mutex_);
    closed_ = true;
  }

  bool closed() {
    platform::MutexLock lock(&mutex_);
    return closed_;
  }

 private:
  bool Enter() {
    platform::MutexLock lock(&mutex_);
    if (closed_) return false;
    inside_.push_back(std::this_thread::get_id());
    return true;
  }

  void Leave() {
    platform::MutexLock lock(&mutex_);
    inside_.erase(std::find(inside_.begin(), inside_.end(), std::this_thread::get_id()));
    // Under the lock: a closer that wakes may free the gate at once.
    idle_.NotifyAll();
  }

  bool InsideElsewhere() REQUIRES(mutex_) {
    const std::thread::id self = std::this_thread::get_id();
    return std::any_of(inside_.begin(), inside_.end(),
                       [self](const std::thread::id& id) { return id != self; });
  }

  platform::Mutex mutex_;
  platform::CondVar idle_;
  bool closed_ GUARDED_BY(mutex_) = false;
  std::vector<std::thread::id> inside_ GUARDED_BY(mutex_);
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_CALL_GATE_H_
