// Two processes on one hub's stores and files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

// Lock files left in the hub directory (multi-process mode writes them).
std::vector<std::string> lockFiles(const HubEnv& env) {
  std::vector<std::string> found;
  std::error_code ec;
  const std::string dir = env.root() + "/res/corvax/" + env.appId() + "/app/test";
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) found.push_back(name);
  }
  return found;
}

TEST(CorvaxMultiProcessE2E, AVersionsLockFileGoesWithItsFiles) {
  corvax_test::HubEnvOptions options;
  options.multiProcess = true;
  HubEnv env(options);
  env.publish({env.fileItem("deleted", 1, "one"), env.fileItem("vanished", 1, "two")});
  auto hub = env.hub();
  for (const char* id : {"deleted", "vanished"}) {
    LoadProbe load;
    hub->loadLatestWithId(id, load.progress(), load.completion());
    ASSERT_TRUE(load.wait());
    ASSERT_TRUE(load.success());
  }
  ASSERT_EQ(lockFiles(env).size(), 2U);

  hub->deleteWithId("deleted");
  auto vanished = hub->latestResWithId("vanished", false);
  ASSERT_TRUE(vanished);
  std::filesystem::remove(vanished->getLocalPath());
  EXPECT_FALSE(hub->latestResWithId("vanished")) << "the record of a missing file is dropped";
  EXPECT_EQ(lockFiles(env), std::vector<std::string>{});
}

}  // namespace
