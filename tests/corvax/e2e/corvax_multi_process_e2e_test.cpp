// Two processes on one hub's stores and files.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/corvax/kv/child_process.h"
#include "tests/corvax/support/corvax_hub_env.h"

namespace {

using corvax_test::HubEnv;
using corvax_test::LoadProbe;

constexpr std::chrono::seconds kChildWait{90};

TEST(CorvaxMultiProcessE2E, ADownloadRecordedInOneProcessIsSeenByTheOther) {
  corvax_test::HubEnvOptions options;
  options.multiProcess = true;
  HubEnv env(options);
  env.publish({env.zipItem("shared", 2, {{"s.txt", "shared text"}})});
  auto hub = env.hub();
  ASSERT_TRUE(hub);
  corvax_test::ChildProcess child(env.childCommand(CORVAX_HUB_CHILD, "shared"));
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitForLine("ready", kChildWait));
  child.send("peek");
  ASSERT_TRUE(child.waitForLine("missing", kChildWait));

  LoadProbe load;
  hub->loadLatestWithId("shared", load.progress(), load.completion());
  ASSERT_TRUE(load.wait());
  ASSERT_TRUE(load.success());
  ASSERT_TRUE(load.model());

  // The other process learns of the record when its store reloads.
  child.send("wait");
  EXPECT_TRUE(child.waitForLine("found 2 " + load.model()->getLocalPath(), kChildWait));
  child.send("quit");
}

}  // namespace
