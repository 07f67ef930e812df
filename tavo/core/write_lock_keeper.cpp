#include "tavo/core/write_lock_keeper.h"

#include <chrono>
#include <utility>

namespace {

// Long enough that a writer's bursts keep the lock, short enough that a
// process waiting behind an idle writer hardly notices. (Windows rounds
// such waits up to its timer tick.)
constexpr std::chrono::milliseconds kTickPeriod(1);

}  // namespace

WriteLockKeeper::WriteLockKeeper(std::function<bool()> tick) : tick_(std::move(tick)) {}

WriteLockKeeper::~WriteLockKeeper() {
  std::thread thread;
  {
    platform::MutexLock guard(&mutex_);
    stop_ = true;
    thread.swap(thread_);
  }
  wake_.NotifyAll();
  if (thread.joinable()) thread.join();
}

void WriteLockKeeper::kept() {
  platform::MutexLock guard(&mutex_);
  if (stop_) return;
  pending_ = true;
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { run(); });
  } else {
    wake_.NotifyOne();
  }
}

void WriteLockKeeper::run() {
  platform::MutexLock guard(&mutex_);
  for (;;) {
    while (!stop_ && !pending_) wake_.Wait(&mutex_);
    if (stop_) return;
    pending_ = false;
    // The tick takes the store's lock, which kept() is called under: never
    // with ours held.
    bool keeping = true;
    while (keeping) {
      const auto due = std::chrono::steady_clock::now() + kTickPeriod;
      while (!stop_ && wake_.WaitUntil(&mutex_, due)) {
      }
      if (stop_) return;
      guard.Unlock();
      keeping = tick_();
      guard.Lock();
    }
  }
}
