// With removeSupersededVersions, a version replaced by a newer one leaves the
// disk as soon as nothing holds it, here or in another process sharing the
// hub; without it, old versions wait for the next start-up clean.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/corvax/kv/child_process.h"
#include "tests/corvax/support/corvax_hub_env.h"
#include "tests/corvax/support/gate.h"

namespace {

using corvax_test::HubEnv;
using corvax_test::LoadProbe;
namespace fs = std::filesystem;

CorvaxModelPtr load(Corvax& hub, const std::string& id, bool lock) {
  LoadProbe probe;
  if (lock) {
    hub.loadWithId(id, probe.progress(), probe.completion());
  } else {
    hub.loadLatestWithId(id, probe.progress(), probe.completion());
  }
  EXPECT_TRUE(probe.wait());
  EXPECT_TRUE(probe.success()) << (probe.error() ? probe.error()->message() : "");
  return probe.model();
}

bool onDisk(const CorvaxModelPtr& model) {
  return fs::exists(model->getLocalPath()) || fs::exists(model->getSourceLocalPath());
}

void expectGone(const CorvaxModelPtr& model, bool gone) {
  if (gone) {
    EXPECT_TRUE(pollUntil([&] { return !onDisk(model); })) << model->getLocalPath();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(onDisk(model)) << model->getLocalPath();
  }
}

TEST(CorvaxSupersededE2E, AReplacedVersionGoesOnceItIsNoLongerLockedOnlyWithTheSetting) {
  for (bool removing : {true, false}) {
    SCOPED_TRACE(removing ? "removing" : "keeping");
    corvax_test::HubEnvOptions options;
    options.removeSupersededVersions = removing;
    HubEnv env(options);
    auto hub = env.hub();
    env.publish({env.zipItem("skin", 1, {{"a.txt", "one"}})});
    const CorvaxModelPtr v1 = load(*hub, "skin", true);  // locks version 1
    ASSERT_TRUE(v1);

    env.publish({env.zipItem("skin", 2, {{"a.txt", "two"}})});
    ASSERT_TRUE(env.refreshConfigs());
    const CorvaxModelPtr v2 = load(*hub, "skin", false);
    ASSERT_TRUE(v2);
    ASSERT_EQ(v2->version, 2);
    EXPECT_TRUE(fs::exists(v1->getLocalPath())) << "locked";
    EXPECT_TRUE(fs::exists(v1->getSourceLocalPath())) << "locked";
    EXPECT_EQ(hub->resWithId("skin")->version, 1);

    // Goes at the unlock, or when the load that replaced it has wound up.
    hub->unlockWithId("skin");
    expectGone(v1, removing);

    // Not locked at all: it goes once the load that replaced it has ended.
    env.publish({env.zipItem("skin", 3, {{"a.txt", "three"}})});
    ASSERT_TRUE(env.refreshConfigs());
    hub->unlockWithId("skin");  // resWithId above locked version 2
    const CorvaxModelPtr v3 = load(*hub, "skin", false);
    ASSERT_TRUE(v3);
    expectGone(v2, removing);
    EXPECT_TRUE(fs::exists(v3->getLocalPath()));
    ASSERT_TRUE(hub->resWithId("skin"));
    EXPECT_EQ(hub->resWithId("skin")->version, 3);
  }
}

// A single file sits beside its version's folder "<id>_<version>", made empty
// when the file's path was handed out.
TEST(CorvaxSupersededE2E, ASingleFileVersionGoesWithItsFolderWithoutFollowingLinks) {
  corvax_test::HubEnvOptions options;
  options.removeSupersededVersions = true;
  HubEnv env(options);
  auto hub = env.hub();
  env.publish({env.fileItem("font", 1, "one")});
  const CorvaxModelPtr v1 = load(*hub, "font", false);
  ASSERT_TRUE(v1);
  const fs::path folder = fs::path(v1->getSourceLocalPath()).replace_extension();
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  // Whatever lies in it goes with it, but never what a link there points to.
  const fs::path outside = fs::path(env.root()) / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  fs::create_directory_symlink(outside, folder / "link");

  env.publish({env.fileItem("font", 2, "two")});
  ASSERT_TRUE(env.refreshConfigs());
  const CorvaxModelPtr v2 = load(*hub, "font", false);
  ASSERT_TRUE(v2);
  ASSERT_EQ(v2->version, 2);
  EXPECT_TRUE(pollUntil([&] { return !onDisk(v1); }));
  EXPECT_TRUE(pollUntil([&] { return !fs::exists(fs::symlink_status(folder)); })) << folder;
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(v2->getLocalPath()));
}

TEST(CorvaxSupersededE2E, AVersionLockedInAnotherProcessStaysUntilThatLockEnds) {
  corvax_test::HubEnvOptions options;
  options.multiProcess = true;
  options.removeSupersededVersions = true;
  HubEnv env(options);
  auto hub = env.hub();
  env.publish({env.fileItem("shared", 1, "one")});
  const CorvaxModelPtr v1 = load(*hub, "shared", false);
  ASSERT_TRUE(v1);

  auto command = env.childCommand(CORVAX_HUB_CHILD, "shared");
  command.push_back("remove-superseded");
  corvax_test::ChildProcess child(command);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitForLine("ready", std::chrono::seconds(90)));
  child.send("locked");
  ASSERT_TRUE(child.waitForLine("locked 1", std::chrono::seconds(90)));

  env.publish({env.fileItem("shared", 2, "two")});
  ASSERT_TRUE(env.refreshConfigs());
  ASSERT_EQ(load(*hub, "shared", false)->version, 2);
  child.send("await 2");
  ASSERT_TRUE(child.waitForLine("found 2", std::chrono::seconds(90)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(fs::exists(v1->getSourceLocalPath())) << "removed under the other process's lock";

  child.send("unlock");
  ASSERT_TRUE(child.waitForLine("unlocked", std::chrono::seconds(90)));
  EXPECT_TRUE(pollUntil([&] { return !onDisk(v1); }, std::chrono::seconds(60)));
  EXPECT_FALSE(fs::exists(v1->getSourceLocalPath() + ".lock"));
  child.send("quit");
}

}  // namespace
