/*
 * Tests CorvaxResLoadTask, which gathers progress and completion blocks from several callers of
 * one resource load and hands all of them a single result. The first test traces how progress fans
 * out, how the first result reaches every completion block, and how callers that arrive after it
 * are refused. The second test checks that a logger callback which re-enters the task while the
 * result is being logged cannot deadlock it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvax/core/load_manager/corvax_res_load_task.h"
#include "tests/corvax/support/corvax_log_capture.h"

namespace {

TEST(CorvaxResLoadTask, FansProgressOutAndDeliversOneResultToEachCaller) {
  CorvaxLogCapture log;
  auto task = std::make_shared<CorvaxResLoadTask>(nullptr, "res1");
  std::vector<std::string> events;
  ASSERT_TRUE(task->addBlocks([&](float v) { events.push_back("p1:" + std::to_string(v)); },
                              [&](const CorvaxConfigItemPtr& item, const CorvaxErrorPtr&) {
                                events.push_back("c1:" + (item ? item->id : "none"));
                              }));
  // The second caller gives no progress block, so the 0.5 progress below produces only the p1
  // event.
  ASSERT_TRUE(task->addBlocks(nullptr, [&](const CorvaxConfigItemPtr&, const CorvaxErrorPtr& e) {
    events.push_back("c2:" + std::to_string(e ? e->code() : 0));
  }));
  task->progress(0.5F);
  EXPECT_FLOAT_EQ(task->lastProgress(), 0.5F);
  auto item = std::make_shared<CorvaxConfigItem>();
  item->id = "res1";
  task->callCompletedBlocksWithConfig(item, nullptr);
  // A second result, here an error with code 1, is dropped: it reaches neither block and adds no
  // event.
  task->callCompletedBlocksWithConfig(nullptr, CorvaxError::errorWithCode(1, "late"));
  // c2 reads 0 because the first result carried no error, and completion blocks run in the order
  // they were added.
  EXPECT_EQ(events, (std::vector<std::string>{"p1:0.500000", "c1:res1", "c2:0"}));
  EXPECT_TRUE(log.contains("res1callCompletedBlocksWithConfig finished!!!"));

  // A caller arriving after the result must start a new request.
  EXPECT_FALSE(task->addBlocks(nullptr, [](const CorvaxConfigItemPtr&, const CorvaxErrorPtr&) {}));
}

// A logger that answers the entry of a late result by offering the task a
// caller does not wait on the task's lock: the entry reaches it afterwards.
TEST(CorvaxResLoadTask, ALoggerCallingBackIntoTheTaskOnALateResultDoesNotHangIt) {
  CorvaxLogCapture log;
  auto task = std::make_shared<CorvaxResLoadTask>(nullptr, "res2");
  // The capture's logger is the one the task writes to, so a callback set on it sees every entry
  // the task logs.
  auto logger = std::dynamic_pointer_cast<CorvaxLoggerImpl>(log.param()->depends.log);
  ASSERT_TRUE(logger);
  auto refused = std::make_shared<std::atomic<int>>(0);
  logger->SetLevelLogCallback([task, refused](int32_t, const std::string& entry) {
    if (entry.find("res2callCompletedBlocksWithConfig finished!!!") == std::string::npos) return;
    // Offering a caller from inside the log callback re-enters the task while it is logging; the
    // offer is refused because the result is already set, and each refusal is counted.
    if (!task->addBlocks(nullptr, [](const CorvaxConfigItemPtr&, const CorvaxErrorPtr&) {})) {
      (*refused)++;
    }
  });
  task->callCompletedBlocksWithConfig(nullptr, nullptr);
  std::atomic<bool> done{false};
  // The second call runs on its own thread so that a hang shows up as a missed deadline instead of
  // blocking the test forever.
  std::thread caller([&] {
    task->callCompletedBlocksWithConfig(nullptr, nullptr);
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!done) {
    // The caller waits on a lock it holds: nothing can end it.
    std::fprintf(stderr, "a call back from the logger hung the task\n");
    // _Exit ends the process without unwinding, because returning would destroy a still-joinable
    // thread and terminate anyway.
    std::_Exit(1);
  }
  caller.join();
  // Clearing the callback releases the logger's shared copies of the task and the counter.
  logger->SetLevelLogCallback(nullptr);
  // Exactly one refusal means the finished entry was logged once across both calls and the caller
  // offered at that point was turned away.
  EXPECT_EQ(refused->load(), 1);
}

}  // namespace
