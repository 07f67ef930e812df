/*
 * Tests CorvaxLocalResStatusChecker, which compares the manager's local record of an id with the
 * configuration a remote source offers and reports a CorvaxLocalResStatus. The table test reaches
 * each status by choosing the local and remote versions and by spoiling the item after it is
 * saved. The other tests cover a file removed behind the manager's back and a version below the
 * service minimum. The checker only reads, so it never drops a record, not even one whose file is
 * damaged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "corvax/core/local/corvax_local_res_status_checker.h"
#include "tests/corvax/local/corvax_local_test_support.h"

namespace {

using corvax_test::configItem;
using corvax_test::LocalHub;
using corvax_test::writeFile;
using Status = CorvaxLocalResStatus;

TEST(CorvaxLocalResStatusCheckerTest, EveryStatus) {
  struct Case {
    const char* name;
    int32_t local;   // 0: no local copy
    int32_t remote;  // 0: no remote configuration
    std::function<void(CorvaxConfigItem&)> spoil;
    Status expected;
  };
  // Spoilers run on the item after saveConfig: damage overwrites the file and close marks the
  // configuration closed.
  const auto none = [](CorvaxConfigItem&) {};
  const auto damage = [](CorvaxConfigItem& i) { writeFile(i.getLocalPath(), "tampered"); };
  const auto close = [](CorvaxConfigItem& i) { i.close = 1; };
  // An older damaged local copy gives Outdated because the version difference is decided before
  // the file is read.
  const Case cases[] = {
      {"same version, valid", 5, 5, none, Status::statusLatest},
      {"remote only", 0, 5, none, Status::statusNotDownloaded},
      {"older local, damaged but not read", 3, 5, damage, Status::statusOutdated},
      {"closed", 5, 5, close, Status::statusUnavailable},
      {"same version, damaged", 5, 5, damage, Status::statusFileInvalid},
      {"nothing anywhere", 0, 0, none, Status::statusUnknown},
      {"newer local", 6, 5, none, Status::statusLocalOnly},
      {"local without remote", 5, 0, none, Status::statusLocalOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHub h;
    auto manager = h.makeManager();
    auto remote = std::make_shared<corvax_test::InMemoryRemoteConfigs>();
    // A version of 0 means no remote entry is added, so the checker finds nothing remote for skin.
    if (c.remote != 0) remote->items["skin"] = configItem("skin", c.remote);
    if (c.local != 0) {
      auto item = h.downloadFile(*manager, "skin", c.local, "content");
      manager->saveConfig(item, "", CorvaxLoadMode::Update);
      c.spoil(*item);
    }
    CorvaxLocalResStatusChecker checker(h.hub.param, h.appInfo, manager, remote);
    EXPECT_EQ(checker.resStatusWithId("skin"), c.expected);
    // Only reads: whatever it found, the record is still there.
    EXPECT_EQ(manager->configCache()->latestConfigForId("skin") != nullptr, c.local != 0);
  }
}

TEST(CorvaxLocalResStatusCheckerTest, MissingFileAfterALookupGivesNotDownloaded) {
  LocalHub h;
  auto manager = h.makeManager();
  auto remote = std::make_shared<corvax_test::InMemoryRemoteConfigs>();
  remote->items["skin"] = configItem("skin", 5);
  auto item = h.downloadFile(*manager, "skin", 5, "content");
  manager->saveConfig(item, "", CorvaxLoadMode::Update);
  std::filesystem::remove(item->getLocalPath());
  CorvaxLocalResStatusChecker checker(h.hub.param, h.appInfo, manager, remote);
  // The missing file reports FileInvalid while the record still exists.
  EXPECT_EQ(checker.resStatusWithId("skin"), Status::statusFileInvalid);
  // A Lock lookup drops the record of the missing file, so afterwards the remote version has no
  // local copy.
  EXPECT_EQ(manager->localResWithId("skin", "", CorvaxLoadMode::Lock, true), nullptr);
  EXPECT_EQ(checker.resStatusWithId("skin"), Status::statusNotDownloaded);
  remote->items.clear();
  // With neither a record nor a remote entry, the status is Unknown.
  EXPECT_EQ(checker.resStatusWithId("skin"), Status::statusUnknown);
}

TEST(CorvaxLocalResStatusCheckerTest, VersionBelowTheMinimumIsUnavailable) {
  LocalHub h([](CorvaxParam& p) {
    p.depends.versionControl = std::make_shared<corvax_test::FixedMinVersion>(7);
  });
  auto manager = h.makeManager();
  manager->saveConfig(h.downloadFile(*manager, "skin", 6, "six"), "", CorvaxLoadMode::Update);
  // No remote source is given; the local version 6, below the minimum of 7, is enough to make the
  // status Unavailable.
  CorvaxLocalResStatusChecker checker(h.hub.param, h.appInfo, manager, nullptr);
  EXPECT_EQ(checker.resStatusWithId("skin"), Status::statusUnavailable);
}

}  // namespace
