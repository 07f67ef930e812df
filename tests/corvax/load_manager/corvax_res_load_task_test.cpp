#include <gtest/gtest.h>

#include <memory>
#include <string>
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
  ASSERT_TRUE(task->addBlocks(nullptr, [&](const CorvaxConfigItemPtr&, const CorvaxErrorPtr& e) {
    events.push_back("c2:" + std::to_string(e ? e->code() : 0));
  }));
  task->progress(0.5F);
  EXPECT_FLOAT_EQ(task->lastProgress(), 0.5F);
  auto item = std::make_shared<CorvaxConfigItem>();
  item->id = "res1";
  task->callCompletedBlocksWithConfig(item, nullptr);
  task->callCompletedBlocksWithConfig(nullptr, CorvaxError::errorWithCode(1, "late"));
  EXPECT_EQ(events, (std::vector<std::string>{"p1:0.500000", "c1:res1", "c2:0"}));
  EXPECT_TRUE(log.contains("res1callCompletedBlocksWithConfig finished!!!"));

  // A caller arriving after the result must start a new request.
  EXPECT_FALSE(task->addBlocks(nullptr, [](const CorvaxConfigItemPtr&, const CorvaxErrorPtr&) {}));
}

}  // namespace
