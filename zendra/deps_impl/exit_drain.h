#ifndef ZENDRA_DEPS_IMPL_EXIT_DRAIN_H_
#define ZENDRA_DEPS_IMPL_EXIT_DRAIN_H_

#include <cstdint>
#include <functional>
#include <utility>

namespace zendra {

// Request and download threads are detached, so the process may exit while
// one still runs. At exit every transfer still running is stopped and waited
// for, for a bounded time, so none is still at work while the process tears
// down what it uses. OpenSSL is kept up through exit for every other thread.
class ExitDrain {
 public:
  // Counts a transfer thread about to start; false once the process exits,
  // and the transfer must then not start.
  static bool Enter();
  // The counted thread has ended, or never started.
  static void Leave();
  // Called last on a counted thread: releases its OpenSSL thread state now,
  // not at thread exit, where it could still run while OpenSSL cleans up.
  static void LeaveThread();
  // How to interrupt the calling thread's transfer while it runs. Unwatch
  // before whatever `stop` touches goes away. A transfer that gets this far
  // only after exit began is not stopped, just waited for.
  static uint64_t Watch(std::function<void()> stop);
  static void Unwatch(uint64_t ticket);

  // Watches for as long as it lives.
  class Scope {
   public:
    explicit Scope(std::function<void()> stop) : ticket_(Watch(std::move(stop))) {}
    ~Scope() { Unwatch(ticket_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    uint64_t ticket_;
  };
};

}  // namespace zendra

#endif  // ZENDRA_DEPS_IMPL_EXIT_DRAIN_H_
