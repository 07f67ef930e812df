/*
 * Tests for the fetch watchdog's mailbox. Posted tasks run before scheduled ones, scheduled tasks
 * run in deadline order, and a cancelled task never runs. When the watchdog is destroyed it runs
 * the tasks whose deadline has not come yet, and the mailbox then refuses any new work. The
 * watchdog may also be destroyed by one of its own tasks. Trace records each event from the
 * watchdog's thread, and the test thread compares that list once the watchdog is gone.
 */
#include "corvax/core/config_fetch/corvax_fetch_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = CorvaxFetchWatchdog::Clock;
// Bounds every wait on a future, so a task that never runs fails the test instead of hanging it.
constexpr auto kWait = std::chrono::seconds(60);

// Tasks append from the watchdog's thread while the test reads from its own, so both sides go
// through the mutex.
class Trace {
 public:
  void add(const std::string& event) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(event);
  }
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }

 private:
  // Mutable so that the const events() can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST(FetchWatchdog, RunsPostsFirstThenDeadlinesInOrderAndSkipsCancelled) {
  auto trace = std::make_shared<Trace>();
  std::promise<void> finished;
  {
    CorvaxFetchWatchdog watchdog;
    auto box = watchdog.mailbox();
    const auto now = Clock::now();
    // The deadlines are given out of order (150, 50, 100 ms), and the post comes last, yet the
    // expected order is posted, early, late.
    box->schedule(now + std::chrono::milliseconds(150), [trace, &finished] {
      trace->add("late");
      finished.set_value();
    });
    const uint64_t dropped =
        box->schedule(now + std::chrono::milliseconds(50), [trace] { trace->add("cancelled"); });
    box->schedule(now + std::chrono::milliseconds(100), [trace] { trace->add("early"); });
    ASSERT_TRUE(box->post([trace] { trace->add("posted"); }));
    // The id returned by schedule names the 50 ms task, and the expected list shows "cancelled"
    // never ran.
    box->cancel(dropped);
    // "late" has the last deadline, so once it has fired every other task has had its turn; the
    // watchdog is then destroyed at the closing brace.
    ASSERT_EQ(finished.get_future().wait_for(kWait), std::future_status::ready);
  }
  EXPECT_EQ(trace->events(), (std::vector<std::string>{"posted", "early", "late"}));
}

TEST(FetchWatchdog, StoppingRunsWhatIsNotDueYetAndRefusesNewWork) {
  auto trace = std::make_shared<Trace>();
  std::shared_ptr<CorvaxFetchWatchdog::Mailbox> box;
  {
    CorvaxFetchWatchdog watchdog;
    box = watchdog.mailbox();
    // The deadline is an hour away, so only the destruction at the closing brace can run this
    // task.
    box->schedule(Clock::now() + std::chrono::hours(1), [trace] { trace->add("ended early"); });
  }
  EXPECT_EQ(trace->events(), (std::vector<std::string>{"ended early"}));
  // Once the watchdog is gone, the mailbox still exists, but post answers false and schedule
  // answers the id 0.
  EXPECT_FALSE(box->post([trace] { trace->add("too late"); }));
  EXPECT_EQ(box->schedule(Clock::now(), [] {}), 0U);
}

TEST(FetchWatchdog, MayBeDestroyedByOneOfItsOwnTasks) {
  // The watchdog is held through a shared pointer to a unique_ptr, so a task can reset it and
  // destroy the watchdog from its own thread.
  auto watchdog = std::make_shared<std::unique_ptr<CorvaxFetchWatchdog>>(
      std::make_unique<CorvaxFetchWatchdog>());
  auto box = (*watchdog)->mailbox();
  std::promise<void> after;
  box->schedule(Clock::now() + std::chrono::hours(1), [&after] { after.set_value(); });
  ASSERT_TRUE(box->post([watchdog] { watchdog->reset(); }));
  // The self-destroyed watchdog still drains what was waiting.
  EXPECT_EQ(after.get_future().wait_for(kWait), std::future_status::ready);
}

}  // namespace
