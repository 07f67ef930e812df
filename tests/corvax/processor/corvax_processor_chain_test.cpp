/*
 * Tests the processor chain in four parts: the scale that maps stages to progress, the step order
 * and single completion using scripted steps, the dispatch of async steps to the thread pool by
 * each step's thread type, and the queue types of the built-in chains. ScriptedStep appends its
 * name to a shared trail and ends as it is told. InlinePool runs each task at once and notes which
 * queue was used, so every check can be made right after startWithParam returns.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "corvax/core/mediator/corvax_mediator_center.h"
#include "corvax/core/processor/corvax_base_processor.h"
#include "corvax/core/processor/corvax_load_stage.h"
#include "corvax/core/processor/corvax_processor_chain.h"
#include "tests/corvax/support/gate.h"

namespace {

TEST(CorvaxProcessorProgress, StagesMapOntoTheScale) {
  // Downloading maps onto 0.5 to 0.8 by done/total: 50/100 gives 0.5 + 0.3 × 0.5 = 0.65, 1/3 gives
  // 0.6, 7/7 gives 0.8, and a zero total stays at 0.5. Stage value 3 maps to 0.
  const std::vector<std::tuple<int32_t, int64_t, int64_t, float>> cases = {
      {CorvaxLoadStageFetchStart, 0, 0, 0.0F},
      {CorvaxLoadStageConfigDone, 0, 0, 0.1F},
      {CorvaxLoadStageDownloadStart, 0, 0, 0.5F},
      {CorvaxLoadStageDownloading, 50, 100, 0.65F},
      {CorvaxLoadStageDownloading, 50, 0, 0.5F},
      {CorvaxLoadStageDownloading, 1, 3, 0.6F},
      {CorvaxLoadStageDownloading, 7, 7, 0.8F},
      {CorvaxLoadStageFileChecked, 0, 0, 0.8F},
      {CorvaxLoadStageUnzipStart, 0, 0, 0.9F},
      {CorvaxLoadStageUnzipDone, 0, 0, 0.95F},
      {3, 0, 0, 0.0F},
  };
  for (const auto& [stage, done, total, expected] : cases) {
    EXPECT_FLOAT_EQ(CorvaxBaseProcessor::progressForStage(stage, done, total), expected)
        << "stage " << stage << " " << done << "/" << total;
  }
}

// A step that follows a script: what it reports, how it ends, or a throw.
class ScriptedStep final : public CorvaxBaseProcessor {
 public:
  ScriptedStep(int32_t type, bool goOn, CorvaxErrorPtr error, std::vector<std::string>* trail,
               std::string name, bool throws = false)
      : type_(type),
        goOn_(goOn),
        error_(std::move(error)),
        trail_(trail),
        name_(std::move(name)),
        throws_(throws) {}
  void processWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                        CorvaxStepProgressBlock progressBlock,
                        CorvaxStepCompletionBlock completionBlock) override {
    storeRun(param, runAsync, std::move(progressBlock));
    trail_->push_back(name_);
    // Throws after the trail entry, so the trail shows the step was entered; the chain is expected
    // to turn the throw into error code 1010.
    if (throws_) throw std::runtime_error("step broke");
    reportState(CorvaxLoadStageConfigDone, nullptr);
    completionBlock(goOn_, error_, param);
  }
  int32_t threadType() const override { return type_; }

 private:
  int32_t type_;
  bool goOn_;
  CorvaxErrorPtr error_;
  std::vector<std::string>* trail_;
  std::string name_;
  bool throws_;
};

struct ChainEnd {
  int calls = 0;
  bool success = false;
  CorvaxErrorPtr error;
  std::vector<float> progress;
};

ChainEnd runSync(const CorvaxProcessorChain::Steps& steps) {
  ChainEnd end;
  auto chain = std::make_shared<CorvaxProcessorChain>(steps);
  // runAsync 0 runs the steps on the calling thread, so end, captured by reference, is complete by
  // the time startWithParam returns.
  chain->startWithParam(
      std::make_shared<CorvaxProcessorParam>(), 0, [&](float v) { end.progress.push_back(v); },
      [&](bool success, const CorvaxErrorPtr& error, const CorvaxProcessorParamPtr&) {
        ++end.calls;
        end.success = success;
        end.error = error;
      });
  return end;
}

TEST(CorvaxProcessorChain, RunsStepsInOrderAndEndsOnceOnTheCallingThread) {
  std::vector<std::string> trail;
  auto failure = CorvaxError::errorWithCode(1005, "refused");
  struct Case {
    const char* name;
    CorvaxProcessorChain::Steps steps;
    std::vector<std::string> trail;
    bool success;
    int32_t code;
  };
  auto step = [&](const char* n, bool goOn, CorvaxErrorPtr e = nullptr, bool throws = false) {
    return std::make_shared<ScriptedStep>(CorvaxProcessorThreadIO, goOn, e, &trail, n, throws);
  };
  // A step ending with goOn false and no error stops the chain successfully. One with an error
  // stops it with that error's code. A null entry stops it after the steps before it, still
  // successfully. Every run ends with progress 1.0.
  const std::vector<Case> cases = {
      {"all go on", {step("a", true), step("b", true)}, {"a", "b"}, true, 0},
      {"early successful end", {step("a", false), step("b", true)}, {"a"}, true, 0},
      {"error",
       {step("a", true), step("b", false, failure), step("c", true)},
       {"a", "b"},
       false,
       1005},
      {"throwing step", {step("a", true, nullptr, true), step("b", true)}, {"a"}, false, 1010},
      {"empty entry", {step("a", true), nullptr, step("c", true)}, {"a"}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trail.clear();
    ChainEnd end = runSync(c.steps);
    EXPECT_EQ(trail, c.trail);
    EXPECT_EQ(end.calls, 1);
    EXPECT_EQ(end.success, c.success);
    EXPECT_EQ(end.error ? end.error->code() : 0, c.code);
    ASSERT_FALSE(end.progress.empty());
    EXPECT_EQ(end.progress.back(), 1.0F);
  }
}

class InlinePool final : public ZOLTThreadPoolProtocol {
 public:
  int32_t runSimpleTask(ZOLTThreadTask task) override { return run(0, task); }
  int32_t runUtilityTask(ZOLTThreadTask task) override { return run(1, task); }
  int32_t runIOTask(ZOLTThreadTask task) override { return run(2, task); }
  std::vector<int32_t> slots;

 private:
  // Runs the task inline on the caller's thread and records the queue: 0 for simple, 1 for
  // utility, 2 for IO.
  int32_t run(int32_t slot, const ZOLTThreadTask& task) {
    slots.push_back(slot);
    task();
    return 0;
  }
};

TEST(CorvaxProcessorChain, AsyncRunsGoToTheQueueOfEachStep) {
  auto pool = std::make_shared<InlinePool>();
  auto hubParam = std::make_shared<CorvaxParam>();
  hubParam->depends.threadPool = pool;
  hubParam->initMediatorCenter();
  auto param = std::make_shared<CorvaxProcessorParam>();
  param->hubParam = hubParam;
  std::vector<std::string> trail;
  auto chain = std::make_shared<CorvaxProcessorChain>(CorvaxProcessorChain::Steps{
      std::make_shared<ScriptedStep>(CorvaxProcessorThreadUtility, true, nullptr, &trail, "u"),
      std::make_shared<ScriptedStep>(CorvaxProcessorThreadIO, true, nullptr, &trail, "i"),
      std::make_shared<ScriptedStep>(CorvaxProcessorThreadSimple, true, nullptr, &trail, "s")});
  int calls = 0;
  chain->startWithParam(param, 1, nullptr,
                        [&](bool success, const CorvaxErrorPtr&, const CorvaxProcessorParamPtr&) {
                          ++calls;
                          EXPECT_TRUE(success);
                        });
  EXPECT_EQ(calls, 1);
  // The slots follow each step's thread type in order: utility, IO, simple.
  EXPECT_EQ(pool->slots, (std::vector<int32_t>{1, 2, 0}));

  // A hub whose services are gone ends the request instead of dropping it.
  hubParam->setMediatorCenter(nullptr);
  CorvaxErrorPtr error;
  chain->startWithParam(param, 1, nullptr,
                        [&](bool, const CorvaxErrorPtr& e, const CorvaxProcessorParamPtr&) {
                          ++calls;
                          error = e;
                        });
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(error);
}

TEST(CorvaxProcessorChain, BuiltInCompositionsAndQueues) {
  auto types = [](const CorvaxProcessorChainPtr& chain) {
    std::vector<int32_t> result;
    for (const auto& step : chain->processors()) result.push_back(step->threadType());
    return result;
  };
  // Each built-in chain is checked only by the thread types of its steps, in order.
  EXPECT_EQ(types(CorvaxProcessorChain::fetchOnlyChain()), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(types(CorvaxProcessorChain::loadChain()), (std::vector<int32_t>{1, 0, 0, 2}));
  EXPECT_EQ(types(CorvaxProcessorChain::downloadSubChain()), (std::vector<int32_t>{1, 0, 2, 2}));
}

}  // namespace
