#ifndef CORVAX_CORE_CONFIG_FETCH_CORVAX_FETCH_WATCHDOG_H_
#define CORVAX_CORE_CONFIG_FETCH_CORVAX_FETCH_WATCHDOG_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// One thread per fetch manager. It runs the answers of the configuration
// client away from the client's network threads, whose locks must not be held
// while hub work (or the hub's own teardown) runs, and it fires the deadlines
// that end requests the client refuses silently or never answers.
class CorvaxFetchWatchdog {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // What posters keep: it may outlive the watchdog, and then drops tasks.
  class Mailbox {
   public:
    // Runs the task soon on the watchdog thread; false once stopped.
    bool post(Task task);
    // Runs the task at the deadline unless cancelled first; 0 once stopped.
    uint64_t schedule(Clock::time_point deadline, Task task);
    void cancel(uint64_t id);

   private:
    friend class CorvaxFetchWatchdog;
    void run();
    void stop();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    uint64_t nextId_ = 1;
    // Keyed by (due time, id) so equal deadlines keep their order.
    std::map<std::pair<Clock::time_point, uint64_t>, Task> tasks_;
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
