// Completions that throw: the hub catches and logs what they throw, and every
// load still ends exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/corvax/support/corvax_hub_env.h"
#include "tests/corvax/support/gate.h"

namespace {

using corvax_test::HubEnv;
using corvax_test::LoadProbe;

// The probe's completion, then a throw.
Corvax::CompletionBlock throwingCompletion(const std::shared_ptr<LoadProbe>& probe) {
  auto record = probe->completion();
  return [record](bool success, const CorvaxErrorPtr& error, const CorvaxModelPtr& model) {
    record(success, error, model);
    throw std::runtime_error("completion broke");
  };
}

TEST(CorvaxHostCallE2E, CompletionsThatThrowLeaveEveryLoadEndingOnce) {
  HubEnv env;
  env.publish({env.fileItem("shared", 1, std::string(256 * 1024, 's'))});
  env.files().hold("shared_v1.bin");
  auto hub = env.hub();
  ASSERT_TRUE(hub);

  // Three callers in one run, each completion throwing.
  std::vector<std::shared_ptr<LoadProbe>> probes;
  for (int i = 0; i < 3; ++i) probes.push_back(std::make_shared<LoadProbe>());
  hub->loadLatestWithId("shared", probes[0]->progress(), throwingCompletion(probes[0]));
  ASSERT_TRUE(env.files().waitUntilHalfSent("shared_v1.bin"));
  for (int i = 1; i < 3; ++i) {
    hub->loadLatestWithId("shared", probes[i]->progress(), throwingCompletion(probes[i]));
    // A joiner hears the running request's progress at once.
    ASSERT_TRUE(pollUntil([&] { return !probes[i]->progressValues().empty(); }));
  }
  env.files().release("shared_v1.bin");
  for (const auto& probe : probes) {
    ASSERT_TRUE(probe->wait());
    EXPECT_TRUE(probe->success());
  }
  EXPECT_EQ(env.files().hits("shared_v1.bin"), 1) << "one run for the three";

  // A Lock load answered from the local copy, then refreshing it: its
  // completion throws once, and is not answered again with a failure.
  auto locked = std::make_shared<LoadProbe>();
  hub->loadWithId("shared", nullptr, throwingCompletion(locked));
  ASSERT_TRUE(locked->wait());
  EXPECT_TRUE(locked->success());
  // A second answer would come from the same worker right after the first;
  // a load queued behind it on the hub has been answered by then as well.
  auto after = std::make_shared<LoadProbe>();
  hub->loadWithId("shared", nullptr, after->completion());
  ASSERT_TRUE(after->wait());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (const auto& probe : probes) EXPECT_EQ(probe->calls(), 1);
  EXPECT_EQ(locked->calls(), 1);
  EXPECT_TRUE(
      env.log().contains("Host call a completion or progress block threw: completion broke"));
}

}  // namespace
