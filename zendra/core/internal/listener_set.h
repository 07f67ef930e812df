#ifndef ZENDRA_CORE_INTERNAL_LISTENER_SET_H_
#define ZENDRA_CORE_INTERNAL_LISTENER_SET_H_

#include <memory>
#include <utility>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "zendra/core/internal/call_gate.h"
#include "zendra/core/internal/host_call.h"

namespace zendra {

// Listeners of one kind (raw or shared pointers), called with no lock held,
// so a listener may call back into the library: query, request, remove
// itself or others, switch or destroy.
//
// A walk copies the entries, then calls each one still registered when its
// turn comes. Remove waits until no other thread is inside a call to what it
// removed (see CallGate), so the owner may free a listener once Remove
// returns. A host must not remove a listener while holding a lock that the
// same listener takes.
//
// The mutex is a leaf: nothing is called or waited for while it is held.
template <typename Handle>
class ListenerSet {
 public:
  using Pointer = decltype(&*std::declval<const Handle&>());

  // kReplace: adding a listener already present moves it to the end, so each
  // is held once. kKeep: duplicates stay and are called once per entry.
  enum class Duplicates { kKeep, kReplace };

  explicit ListenerSet(Duplicates duplicates) : duplicates_(duplicates) {}
  ListenerSet(const ListenerSet&) = delete;
  ListenerSet& operator=(const ListenerSet&) = delete;

  void Add(Handle listener) {
    if (listener == nullptr) return;
    std::vector<std::shared_ptr<Entry>> replaced;
    {
      platform::MutexLock lock(&mutex_);
      if (duplicates_ == Duplicates::kReplace) Unlink(&*listener, false, &replaced);
      auto entry = std::make_shared<Entry>();
      entry->listener = std::move(listener);
      entries_.push_back(std::move(entry));
    }
    // The listener stays registered, so its calls under way need no wait.
    for (const auto& entry : replaced) entry->gate.Shut();
  }

  // Removes every entry holding `listener` (only the first with
  // `first_only`) and waits for its calls on other threads to end.
  void Remove(Pointer listener, bool first_only = false) {
    if (listener == nullptr) return;
    std::vector<std::shared_ptr<Entry>> gone;
    {
      platform::MutexLock lock(&mutex_);
      Unlink(listener, first_only, &gone);
    }
    for (const auto& entry : gone) entry->gate.Close();
  }

  // Removes everything, waiting likewise.
  void Clear() {
    std::vector<std::shared_ptr<Entry>> gone;
    {
      platform::MutexLock lock(&mutex_);
      gone.swap(entries_);
    }
    for (const auto& entry : gone) entry->gate.Close();
  }

  // Calls `call(listener)` for each entry present when the walk began that
  // is still registered when reached.
  template <typename Call>
  void ForEach(Call&& call) {
    std::vector<std::shared_ptr<Entry>> walk;
    {
      platform::MutexLock lock(&mutex_);
      walk = entries_;
    }
    for (const auto& entry : walk) {
      const CallGate::Pass pass(&entry->gate);
      // What a listener throws stays with it: the others are still called and
      // the work that follows the walk (ending a request) still happens.
      if (pass) CallHost("a listener", [&] { call(&*entry->listener); });
    }
  }

 private:
  struct Entry {
    Handle listener;
    CallGate gate;
  };

  void Unlink(Pointer listener, bool first_only, std::vector<std::shared_ptr<Entry>>* gone)
      REQUIRES(mutex_) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (&*(*it)->listener != listener) {
        ++it;
        continue;
      }
      gone->push_back(std::move(*it));
      it = entries_.erase(it);
      if (first_only) return;
    }
  }

  const Duplicates duplicates_;
  platform::Mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_ GUARDED_BY(mutex_);
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_LISTENER_SET_H_
