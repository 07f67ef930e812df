/*
 * Tests the operation queue and the thread mediator through their public calls. A queue started
 * with four threads runs at most four tasks at once, beginning with the first four added. A
 * throwing task is logged and the worker goes on, and destroying a queue runs everything still
 * queued. A mediator given a pool sends each kind of task to the matching pool slot, and one given
 * none runs them on its own queues, away from the caller's thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corvax/core/mediator/thread/corvax_operation_queue.h"
#include "corvax/core/mediator/thread/corvax_thread_mediator.h"
#include "tests/corvax/support/corvax_log_capture.h"
#include "tests/corvax/support/gate.h"

namespace {

TEST(CorvaxOperationQueue, RunsFourAtOnceInQueueOrder) {
  // The gate's mutex guards open, running, most and started, which the tasks share with the test
  // thread.
  Gate gate;
  bool open = false;
  int running = 0;
  int most = 0;
  std::vector<int> started;
  {
    CorvaxOperationQueue queue("test queue", 4);
    for (int i = 0; i < 8; ++i) {
      // Each task records its start and then blocks until open is set, so exactly as many tasks
      // can be inside at once as the queue has workers.
      queue.addTask([&, i] {
        gate.update([&] {
          started.push_back(i);
          most = std::max(most, ++running);
        });
        gate.waitFor([&] { return open; });
        gate.update([&] { --running; });
      });
    }
    // Once four tasks have started, they must be tasks 0 to 3; the list is sorted because the
    // workers may record in any order.
    ASSERT_TRUE(gate.waitFor([&] { return started.size() == 4; }));
    {
      std::lock_guard<std::mutex> guard(gate.mutex());
      std::vector<int> first = started;
      std::sort(first.begin(), first.end());
      EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 3}));
    }
    // Opening the gate lets the blocked tasks finish and the other four run; the queue's
    // destruction at the end of the block waits for them, so the checks below read final values.
    gate.update([&] { open = true; });
  }
  // A peak of exactly 4 shows the limit was both reached and never exceeded.
  EXPECT_EQ(most, 4);
  EXPECT_EQ(started.size(), 8U);
}

TEST(CorvaxOperationQueue, AThrowingTaskIsLoggedAndTheWorkerGoesOn) {
  CorvaxLogCapture log;
  std::atomic<int> ran{0};
  {
    CorvaxOperationQueue queue("one worker", 1);
    // With one worker, the second task runs on the same thread after the first has thrown.
    queue.addTask([] { throw std::runtime_error("boom"); });
    queue.addTask([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 1);
  // The capture installed the active parameters, so the queue's error line lands in its log.
  EXPECT_TRUE(log.contains("CorvaxOperationQueue error: boom"));
}

TEST(CorvaxOperationQueue, DestructionRunsWhatIsQueued) {
  std::atomic<int> ran{0};
  {
    CorvaxOperationQueue queue("drain", 1);
    for (int i = 0; i < 50; ++i) queue.addTask([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 50);
}

// Runs every task at once on the caller's thread and records the slot's name, so the order can be
// checked without waiting.
class RecordingPool final : public ZOLTThreadPoolProtocol {
 public:
  int32_t runSimpleTask(ZOLTThreadTask task) override { return run("simple", task); }
  int32_t runUtilityTask(ZOLTThreadTask task) override { return run("utility", task); }
  int32_t runIOTask(ZOLTThreadTask task) override { return run("io", task); }
  std::vector<std::string> slots;

 private:
  int32_t run(const std::string& slot, const ZOLTThreadTask& task) {
    slots.push_back(slot);
    task();
    return 0;
  }
};

TEST(CorvaxThreadMediator, UsesTheInjectedPoolSlotForSlotElseItsOwnQueues) {
  auto pool = std::make_shared<RecordingPool>();
  CorvaxThreadMediator injected(pool);
  int ran = 0;
  injected.runIOTask([&] { ++ran; });
  injected.runSimpleTask([&] { ++ran; });
  injected.runUtilityTask([&] { ++ran; });
  EXPECT_EQ(ran, 3);
  EXPECT_EQ(pool->slots, (std::vector<std::string>{"io", "simple", "utility"}));

  // With no pool, the mediator falls back to its own queues; the recorded thread ids show each
  // task ran off the test thread.
  CorvaxThreadMediator builtIn(nullptr);
  EXPECT_EQ(builtIn.simpleQueue().threadCount(), 4);
  EXPECT_NE(builtIn.utilityQueue().label().find(".threadservice-utility queue"), std::string::npos);
  Gate gate;
  std::vector<std::thread::id> threads;
  auto record = [&] { gate.update([&] { threads.push_back(std::this_thread::get_id()); }); };
  builtIn.runSimpleTask(record);
  builtIn.runUtilityTask(record);
  builtIn.runIOTask(record);
  ASSERT_TRUE(gate.waitFor([&] { return threads.size() == 3; }));
  std::lock_guard<std::mutex> guard(gate.mutex());
  for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
