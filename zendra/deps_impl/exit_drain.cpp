/*
 * Counts transfer threads in one shared State that is never freed, and at exit stops them and
 * waits for them. The first Enter builds a function-local static Trigger, whose destructor runs
 * during static destruction. It sets exiting so later Enter calls return false, calls every stop
 * registered through Watch, then waits for Leave calls to bring running back to zero. Every call
 * takes the same mutex.
 */
#include "zendra/deps_impl/exit_drain.h"

#include <openssl/crypto.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "platform/openssl_through_exit.h"

namespace zendra {
namespace {

constexpr std::chrono::seconds kExitWait{3};

// Never destroyed: a thread that outlasts the wait still finds it intact.
struct State {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  bool exiting = false;
  uint64_t next_ticket = 1;
  std::map<uint64_t, std::function<void()>> stops;
};

State& Shared() {
  static auto* const state = new State;
  return *state;
}

class Trigger {
 public:
  Trigger() = default;
  ~Trigger() {
    State& state = Shared();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.exiting = true;
    // Each stop runs with the mutex held, so it must not call back into ExitDrain.
    for (auto& entry : state.stops) entry.second();
    // The wait gives up after kExitWait even if threads still run; they keep using State, which is
    // why it is never freed.
    state.idle.wait_for(lock, kExitWait, [&state] { return state.running == 0; });
  }
  Trigger(const Trigger&) = delete;
  Trigger& operator=(const Trigger&) = delete;
};

}  // namespace

bool ExitDrain::Enter() {
  static Trigger trigger;
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.exiting) return false;
  ++state.running;
  return true;
}

void ExitDrain::LeaveThread() {
  OPENSSL_thread_stop();
  Leave();
}

void ExitDrain::Leave() {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  --state.running;
  state.idle.notify_all();
}

uint64_t ExitDrain::Watch(std::function<void()> stop) {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  const uint64_t ticket = state.next_ticket++;
  state.stops.emplace(ticket, std::move(stop));
  return ticket;
}

void ExitDrain::Unwatch(uint64_t ticket) {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.stops.erase(ticket);
}

}  // namespace zendra
