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
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WriteLockKeeper::kept() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (stop_) return;
  pending_ = true;
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { run(); });
  } else {
    wake_.notify_one();
  }
}

void WriteLockKeeper::run() {
  std::unique_lock<std::mutex> guard(mutex_);
  for (;;) {
    wake_.wait(guard, [this] { return stop_ || pending_; });
    if (stop_) return;
    pending_ = false;
    // The tick takes the store's lock, which kept() is called under: never
    // with ours held.
    bool keeping = true;
    while (keeping) {
      if (wake_.wait_for(guard, kTickPeriod, [this] { return stop_; })) return;
      guard.unlock();
      keeping = tick_();
      guard.lock();
    }
  }
}
