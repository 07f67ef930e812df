#ifndef CORVAX_CORE_CONFIG_FETCH_CORVAX_FETCH_WATCHDOG_H_
#define CORVAX_CORE_CONFIG_FETCH_CORVAX_FETCH_WATCHDOG_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

// One thread per fetch manager. It runs the answers of the configuration
// client away from the client's network threads, whose locks must not be held
// while hub work (or the hub's own teardown) runs, and it fires the deadlines
// that end requests the client refuses silently or never answers.
class CorvaxFetchWatchdog {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // What posters keep: it may outlive the watchdog, and then drops tasks.
  // Lock order: mutex_ is a leaf; tasks run, and dropped tasks are
  // destroyed, without it.
  class Mailbox {
   public:
    // Runs the task soon on the watchdog thread; false once stopped.
    bool post(Task task) EXCLUDES(mutex_);
    // Runs the task at the deadline unless cancelled first; 0 once stopped.
    uint64_t schedule(Clock::time_point deadline, Task task) EXCLUDES(mutex_);
    void cancel(uint64_t id) EXCLUDES(mutex_);

   private:
    friend class CorvaxFetchWatchdog;
    void run() EXCLUDES(mutex_);
    void stop() EXCLUDES(mutex_);

    platform::Mutex mutex_;
    platform::CondVar wake_;
    bool stopped_ GUARDED_BY(mutex_) = false;
    uint64_t nextId_ GUARDED_BY(mutex_) = 1;
    // Keyed by (due time, id) so equal deadlines keep their order.
    std::map<std::pair<Clock::time_point, uint64_t>, Task> tasks_ GUARDED_BY(mutex_);
  };

  CorvaxFetchWatchdog();
  // Runs every task still waiting, due or not, then ends the thread. Safe to
  // reach from a task on the watchdog thread itself.
  ~CorvaxFetchWatchdog();
  CorvaxFetchWatchdog(const CorvaxFetchWatchdog&) = delete;
  CorvaxFetchWatchdog& operator=(const CorvaxFetchWatchdog&) = delete;

  const std::shared_ptr<Mailbox>& mailbox() const { return mailbox_; }

 private:
  std::shared_ptr<Mailbox> mailbox_;
  std::thread thread_;
};

#endif  // CORVAX_CORE_CONFIG_FETCH_CORVAX_FETCH_WATCHDOG_H_
