// Two processes on one hub's stores and files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/corvax/kv/child_process.h"
#include "tests/corvax/support/corvax_hub_env.h"
#include "tests/corvax/support/gate.h"

namespace {

using corvax_test::HubEnv;
using corvax_test::LoadProbe;

// Upper bound on each wait for a child's output line; the child must start up and reload its store
// before it answers.
constexpr std::chrono::seconds kChildWait{90};

TEST(CorvaxMultiProcessE2E, ADownloadRecordedInOneProcessIsSeenByTheOther) {
  corvax_test::HubEnvOptions options;
  options.multiProcess = true;
  HubEnv env(options);
  env.publish({env.zipItem("shared", 2, {{"s.txt", "shared text"}})});
  auto hub = env.hub();
  ASSERT_TRUE(hub);
  // The child works on the same hub and id, so its output reflects what is on disk and in the
  // shared store.
  corvax_test::ChildProcess child(env.childCommand(CORVAX_HUB_CHILD, "shared"));
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitForLine("ready", kChildWait));
  child.send("peek");
  // Peeking before the parent loads fixes a baseline of "missing", so a later "found" can only
  // come from the parent's load.
  ASSERT_TRUE(child.waitForLine("missing", kChildWait));

  LoadProbe load;
  hub->loadLatestWithId("shared", load.progress(), load.completion());
  ASSERT_TRUE(load.wait());
  ASSERT_TRUE(load.success());
  ASSERT_TRUE(load.model());

  // The other process learns of the record when its store reloads.
  child.send("wait");
  // The expected line carries version 2 and the parent's local path, so the child must resolve the
  // record to the very same files.
  EXPECT_TRUE(child.waitForLine("found 2 " + load.model()->getLocalPath(), kChildWait));
  child.send("quit");
}

// Lock files left in the hub directory (multi-process mode writes them).
std::vector<std::string> lockFiles(const HubEnv& env) {
  std::vector<std::string> found;
  std::error_code ec;
  const std::string dir = env.root() + "/res/corvax/" + env.appId() + "/app/test";
  // Errors go into ec and end the loop, so a missing or unreadable directory yields an empty list
  // rather than an exception.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Keeps names ending in ".lock"; the length check needs at least one character before the
    // suffix.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) found.push_back(name);
  }
  return found;
}

// One version is removed through the hub and the other by deleting its file directly; both paths
// must also take the version's lock file with them.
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
  // Each loaded version gets exactly one lock file, one per id.
  ASSERT_EQ(lockFiles(env).size(), 2U);

  hub->deleteWithId("deleted");
  auto vanished = hub->latestResWithId("vanished", false);
  ASSERT_TRUE(vanished);
  // The file is removed directly, so the hub only finds out on its next lookup.
  std::filesystem::remove(vanished->getLocalPath());
  EXPECT_FALSE(hub->latestResWithId("vanished")) << "the record of a missing file is dropped";
  EXPECT_EQ(lockFiles(env), std::vector<std::string>{});
}

// Records failures with EXPECT and returns the model, possibly null, so each caller decides
// whether to stop; the error message is printed only when an error object exists.
CorvaxModelPtr loadLatest(Corvax& hub, const std::string& id) {
  LoadProbe load;
  hub.loadLatestWithId(id, load.progress(), load.completion());
  EXPECT_TRUE(load.wait());
  EXPECT_TRUE(load.success()) << (load.error() ? load.error()->message() : "");
  return load.model();
}

// Starts a main process on the hub; its start-up clean is over once it is ready.
void startAndStopMainProcess(HubEnv& env, const std::vector<std::string>& flags) {
  auto command = env.childCommand(CORVAX_HUB_CHILD, "shared");
  // Caller flags go after the base command, and "main" is always appended last.
  command.insert(command.end(), flags.begin(), flags.end());
  command.push_back("main");
  corvax_test::ChildProcess main(command);
  ASSERT_TRUE(main.started());
  ASSERT_TRUE(main.waitForLine("ready", kChildWait));
  main.send("quit");
}

// The start-up clean of a main process used to keep only the latest versions,
// whatever another process had locked.
TEST(CorvaxMultiProcessE2E, AMainProcessStartingUpKeepsAVersionLockedElsewhereUntilItIsReleased) {
  // Runs the whole scenario twice, with removal of superseded versions off and then on.
  for (bool removing : {false, true}) {
    SCOPED_TRACE(removing ? "removing superseded versions" : "keeping superseded versions");
    corvax_test::HubEnvOptions options;
    options.multiProcess = true;
    // The parent is not the main process, so only the child main processes below run the start-up
    // clean.
    options.isMainProcess = false;
    options.removeSupersededVersions = removing;
    HubEnv env(options);
    auto hub = env.hub();
    env.publish({env.zipItem("shared", 1, {{"s.txt", "one"}})});
    const CorvaxModelPtr v1 = loadLatest(*hub, "shared");
    ASSERT_TRUE(v1);
    const std::vector<std::string> flags =
        removing ? std::vector<std::string>{"remove-superseded"} : std::vector<std::string>{};

    auto command = env.childCommand(CORVAX_HUB_CHILD, "shared");
    command.insert(command.end(), flags.begin(), flags.end());
    corvax_test::ChildProcess holder(command);
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(holder.waitForLine("ready", kChildWait));
    holder.send("locked");
    // The holder keeps version 1 locked until it is told to "unlock".
    ASSERT_TRUE(holder.waitForLine("locked 1", kChildWait));

    env.publish({env.zipItem("shared", 2, {{"s.txt", "two"}})});
    // Without a refresh the hub would still see only version 1 and load it again.
    ASSERT_TRUE(env.refreshConfigs());
    const CorvaxModelPtr v2 = loadLatest(*hub, "shared");
    ASSERT_TRUE(v2);
    ASSERT_EQ(v2->version, 2);
    holder.send("await 2");
    // Waiting until the holder sees version 2 means both versions are recorded before any main
    // process starts.
    ASSERT_TRUE(holder.waitForLine("found 2", kChildWait));

    // The first clean runs while version 1 is still locked, so its source and unpacked files must
    // survive in both modes.
    startAndStopMainProcess(env, flags);
    EXPECT_TRUE(std::filesystem::exists(v1->getSourceLocalPath())) << "removed under a lock";
    EXPECT_TRUE(std::filesystem::exists(v1->getLocalPath() + "/s.txt")) << "removed under a lock";
    EXPECT_TRUE(std::filesystem::exists(v2->getLocalPath() + "/s.txt"));

    holder.send("unlock");
    ASSERT_TRUE(holder.waitForLine("unlocked", kChildWait));
    startAndStopMainProcess(env, flags);
    // Once the lock is released, the second clean must remove version 1's source, its unpacked
    // directory and its lock file; the check is polled rather than made once.
    EXPECT_TRUE(pollUntil([&] {
      return !std::filesystem::exists(v1->getSourceLocalPath()) &&
             !std::filesystem::exists(v1->getLocalPath()) &&
             !std::filesystem::exists(v1->getSourceLocalPath() + ".lock");
    }));
    EXPECT_TRUE(std::filesystem::exists(v2->getLocalPath() + "/s.txt"));
    holder.send("quit");
  }
}

}  // namespace
