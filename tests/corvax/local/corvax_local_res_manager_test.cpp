/*
 * Exercises CorvaxLocalResManager through the LocalHub fixture. Each test downloads versions with
 * downloadFile or downloadArchive, records them with saveConfig, and looks them up with
 * localResWithId in Lock, Update or Task mode, with or without validating the file contents. The
 * outcome is checked against the manager's configCache and taskCache, the stores the hub's factory
 * creates, the hub's log and the files on disk. Lock lookups pin a version until unLockWithId. A
 * lookup that finds a damaged or missing file drops the record, its files and any lock. The delete
 * methods remove records and files for an id, for one version or for the whole hub.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "corvax/core/local/corvax_version_pin.h"
#include "corvax/core/log/corvax_logger_impl.h"
#include "tests/corvax/local/corvax_local_test_support.h"

namespace {

using corvax_test::exists;
using corvax_test::LocalHub;
using corvax_test::writeFile;
using Mode = CorvaxLoadMode;

// -1 stands for no result, so a missing item and a version can be compared in a single EXPECT_EQ.
int32_t versionOf(const CorvaxConfigItemPtr& item) {
  return item ? item->version : -1;
}

TEST(CorvaxLocalResManagerTest, LockPinsTheVersionUntilUnlocked) {
  LocalHub h;
  auto manager = h.makeManager();
  manager->saveConfig(h.downloadFile(*manager, "skin", 3, "three"), "", Mode::Update);
  // The first Lock lookup takes the lock on the latest saved version, 3.
  EXPECT_EQ(versionOf(manager->localResWithId("skin", "", Mode::Lock, true)), 3);

  manager->saveConfig(h.downloadFile(*manager, "skin", 4, "four"), "", Mode::Update);
  EXPECT_EQ(versionOf(manager->localResWithId("skin", "", Mode::Update, true)), 4);
  // Saving 4 moves the latest record, which Update lookups follow, while Lock lookups keep
  // returning the locked 3.
  EXPECT_EQ(versionOf(manager->localResWithId("skin", "", Mode::Lock, true)), 3);
  // The lock is logged once even though two Lock lookups ran, because the second one reuses the
  // lock already held.
  EXPECT_EQ(h.hub.logger->count(ZOLTLogLevel::Info, "CorvaxLocalResManager::lockWithId",
                                "资源已锁定, appId=a1_target=app_env=test:id=skin_version=3"),
            1);

  manager->unLockWithId("skin");
  EXPECT_EQ(h.hub.logger->count(ZOLTLogLevel::Info, "CorvaxLocalResManager::unLockWithId",
                                "资源已解锁, appId=a1_target=app_env=test:id=skin_version=3"),
            1);
  // With the lock released, a Lock lookup locks the newest version, so both the lookup and the
  // locked record now give 4.
  EXPECT_EQ(versionOf(manager->localResWithId("skin", "", Mode::Lock, true)), 4);
  EXPECT_EQ(versionOf(manager->configCache()->lockedConfigForId("skin")), 4);
}

// Lets a test act while a lookup checks a version: the check asks the minimum.
class DuringCheck final : public CorvaxVersionControlProtocol {
 public:
  // exchange clears action before running it, so the action runs at most once and a check made
  // from inside it finds nothing left to run.
  int32_t minVersionWithAppInfo(std::shared_ptr<CorvaxAppInfo>, const std::string&) override {
    if (action) std::exchange(action, nullptr)();
    return -1;
  }
  std::function<void()> action;
};

// The version a Lock lookup validates is the one it locks and pins, even when a save in the middle
// of the check replaces the latest record.
TEST(CorvaxLocalResManagerTest, ALockLookupLocksAndPinsTheVersionItChecked) {
  auto duringCheck = std::make_shared<DuringCheck>();
  LocalHub h([&](CorvaxParam& p) {
    p.multiProcess = true;
    p.depends.versionControl = duringCheck;
  });
  auto manager = h.makeManager();
  auto v3 = h.downloadFile(*manager, "skin", 3, "three");
  auto v4 = h.downloadFile(*manager, "skin", 4, "four");
  manager->saveConfig(v3, "", Mode::Update);
  // Another lookup records version 4 while this one checks version 3.
  duringCheck->action = [&] { manager->saveConfig(v4, "", Mode::Update); };

  // Version 4 became latest while 3 was being checked, yet 3 is the one returned, locked and
  // pinned, and 4 stays unpinned.
  EXPECT_EQ(versionOf(manager->localResWithId("skin", "", Mode::Lock, true)), 3);
  EXPECT_EQ(versionOf(manager->configCache()->lockedConfigForId("skin")), 3);
  EXPECT_TRUE(CorvaxVersionPin::isPinnedAnywhere(v3->getSourceLocalPath()));
  EXPECT_FALSE(CorvaxVersionPin::isPinnedAnywhere(v4->getSourceLocalPath()));

  // Unlocking releases the pin on 3; the next Lock lookup then picks 4 and pins its source path.
  manager->unLockWithId("skin");
  EXPECT_FALSE(CorvaxVersionPin::isPinnedAnywhere(v3->getSourceLocalPath()));
  EXPECT_EQ(versionOf(manager->localResWithId("skin", "", Mode::Lock, true)), 4);
  EXPECT_TRUE(CorvaxVersionPin::isPinnedAnywhere(v4->getSourceLocalPath()));
}

TEST(CorvaxLocalResManagerTest, MissingOrDamagedFileDropsRecordFilesAndLock) {
  struct Case {
    const char* name;
    bool deleteFile;
  };
  // One case removes the file and the other overwrites it with different content; both must end in
  // the same state.
  for (const Case& c : {Case{"deleted", true}, Case{"damaged", false}}) {
    SCOPED_TRACE(c.name);
    LocalHub h;
    auto manager = h.makeManager();
    auto item = h.downloadFile(*manager, "skin", 3, "three");
    manager->saveConfig(item, "", Mode::Update);
    // This lookup also takes the lock, so the failing lookup below has a lock it must release.
    ASSERT_NE(manager->localResWithId("skin", "", Mode::Lock, true), nullptr);
    const std::string path = item->getLocalPath();
    if (c.deleteFile) {
      std::filesystem::remove(path);
    } else {
      writeFile(path, "tampered");
    }
    EXPECT_EQ(manager->localResWithId("skin", "", Mode::Lock, true), nullptr);
    EXPECT_EQ(manager->configCache()->lockedConfigForId("skin"), nullptr);
    EXPECT_EQ(manager->configCache()->latestConfigForId("skin"), nullptr);
    // The hub's store must no longer hold any entry under the id.
    EXPECT_FALSE(h.factory->stores.at("a1_app_test")->containsKey("skin"));
    // The file is deleted in the overwritten case too, not only left missing.
    EXPECT_FALSE(exists(path));
  }
}

TEST(CorvaxLocalResManagerTest, WithoutValidationOnlyExistenceCounts) {
  LocalHub h;
  auto manager = h.makeManager();
  auto item = h.downloadFile(*manager, "skin", 3, "three");
  manager->saveConfig(item, "", Mode::Update);
  writeFile(item->getLocalPath(), "tampered");
  // With validation off, a tampered file still counts, because only its presence is checked.
  EXPECT_EQ(versionOf(manager->localResWithId("skin", "", Mode::Update, false)), 3);
  std::filesystem::remove(item->getLocalPath());
  // A missing file fails even an unvalidated lookup, and the record is dropped along with it.
  EXPECT_EQ(manager->localResWithId("skin", "", Mode::Update, false), nullptr);
  EXPECT_EQ(manager->configCache()->latestConfigForId("skin"), nullptr);
}

TEST(CorvaxLocalResManagerTest, RecordedModificationTimeSkipsTheDigest) {
  LocalHub h;
  auto manager = h.makeManager();
  auto item = h.downloadFile(*manager, "skin", 3, "three");
  // The recorded digest does not match the content, so a successful lookup below shows that no
  // digest was computed.
  item->md5 = "ffffffffffffffffffffffffffffffff";
  // The record keeps the file's current modification time, cast to the field's 32-bit width; a
  // lookup that finds the time unchanged trusts the file without hashing it.
  item->fileModifyTime =
      static_cast<int32_t>(CorvaxUtil::fileModifiyDateAtPath(item->getLocalPath()));
  manager->saveConfig(item, "", Mode::Update);
  EXPECT_EQ(versionOf(manager->localResWithId("skin", "", Mode::Update, true)), 3);
}

TEST(CorvaxLocalResManagerTest, RefusedConfigurationsKeepTheirRecordAndFiles) {
  struct Case {
    const char* name;
    std::function<void(CorvaxConfigItem&)> change;
  };
  // Each case makes the configuration unusable for this app: it is closed, or its app version
  // range excludes the hub's app version, which must therefore lie below 2.0 and above 0.9.
  const Case cases[] = {
      {"closed", [](CorvaxConfigItem& i) { i.close = 1; }},
      {"app too old", [](CorvaxConfigItem& i) { i.app_min_ver = "2.0"; }},
      {"app too new", [](CorvaxConfigItem& i) { i.app_max_ver = "0.9"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHub h;
    auto manager = h.makeManager();
    auto item = h.downloadFile(*manager, "skin", 3, "three");
    c.change(*item);
    manager->saveConfig(item, "", Mode::Update);
    // Unlike a damaged file, a refused configuration leaves both its record and its file in place.
    EXPECT_EQ(manager->localResWithId("skin", "", Mode::Lock, true), nullptr);
    EXPECT_NE(manager->configCache()->latestConfigForId("skin"), nullptr);
    EXPECT_TRUE(exists(item->getLocalPath()));
  }
}

TEST(CorvaxLocalResManagerTest, VersionBelowTheServiceMinimumIsRefusedWithAWarning) {
  LocalHub h([](CorvaxParam& p) {
    // The version service demands at least version 7.
    p.depends.versionControl = std::make_shared<corvax_test::FixedMinVersion>(7);
  });
  auto manager = h.makeManager();
  auto six = h.downloadFile(*manager, "skin", 6, "six");
  manager->saveConfig(six, "", Mode::Update);
  EXPECT_EQ(manager->localResWithId("skin", "", Mode::Update, true), nullptr);
  EXPECT_FALSE(manager->isResVersionValid(six));
  // There are two warnings, one from the lookup and one from isResVersionValid.
  EXPECT_EQ(
      h.hub.logger->count(ZOLTLogLevel::Warn, "CorvaxLocalResValidator::checkResVersionWithConfig",
                          "不可用，资源版本低于最低版本限制, 限制版本号 = 7"),
      2);
  // Version 7 is accepted, so the minimum itself is allowed.
  EXPECT_TRUE(manager->isResVersionValid(h.downloadFile(*manager, "skin", 7, "seven")));
}

TEST(CorvaxLocalResManagerTest, DamagedLatestAlsoReleasesTheLockOfAnOlderVersion) {
  LocalHub h;
  auto manager = h.makeManager();
  auto three = h.downloadFile(*manager, "skin", 3, "three");
  manager->saveConfig(three, "", Mode::Update);
  // Version 3 is locked before 4 becomes latest.
  ASSERT_NE(manager->localResWithId("skin", "", Mode::Lock, true), nullptr);
  auto four = h.downloadFile(*manager, "skin", 4, "four");
  manager->saveConfig(four, "", Mode::Update);
  writeFile(four->getLocalPath(), "tampered");

  // The damaged latest version fails the Update lookup, which removes 4's file and both records,
  // including the lock held on 3.
  EXPECT_EQ(manager->localResWithId("skin", "", Mode::Update, true), nullptr);
  EXPECT_FALSE(exists(four->getLocalPath()));
  EXPECT_EQ(manager->configCache()->latestConfigForId("skin"), nullptr);
  EXPECT_EQ(manager->configCache()->lockedConfigForId("skin"), nullptr);
  // Only the lock on 3 is released; its file stays on disk.
  EXPECT_TRUE(exists(three->getLocalPath()));
}

TEST(CorvaxLocalResManagerTest, ArchivesAreCheckedFileByFile) {
  LocalHub h;
  auto manager = h.makeManager();
  // An archive with a nested entry; its local path is a directory that holds the extracted files.
  auto item = h.downloadArchive(*manager, "pack", 2, {{"a.txt", "A"}, {"d/b.txt", "B"}});
  manager->saveConfig(item, "", Mode::Update);
  EXPECT_EQ(versionOf(manager->localResWithId("pack", "", Mode::Update, true)), 2);
  EXPECT_TRUE(manager->isValidResFileWithModel(item));

  // An archive with no entries has nothing to check, so it passes.
  auto empty = h.downloadArchive(*manager, "bare", 1, {});
  EXPECT_TRUE(manager->isValidResFileWithModel(empty));

  // Changing one inner file is enough to fail the whole archive.
  writeFile(item->getLocalPath() + "/d/b.txt", "changed");
  EXPECT_FALSE(manager->isValidResFileWithModel(item));
  EXPECT_EQ(manager->localResWithId("pack", "", Mode::Update, true), nullptr);
  // The failed lookup removes both the extracted directory and the downloaded archive at the
  // source path.
  EXPECT_FALSE(exists(item->getLocalPath()));
  EXPECT_FALSE(exists(item->getSourceLocalPath()));
}

TEST(CorvaxLocalResManagerTest, TaskVersionsAreKeptApart) {
  LocalHub h;
  auto manager = h.makeManager();
  auto t5 = h.downloadFile(*manager, "skin", 5, "five");
  manager->saveConfig(t5, "task5", Mode::Task);
  // A task record is found only in Task mode with its own task id; Update lookups and other task
  // ids do not see it.
  EXPECT_EQ(versionOf(manager->localResWithId("skin", "task5", Mode::Task, true)), 5);
  EXPECT_EQ(manager->localResWithId("skin", "", Mode::Update, true), nullptr);
  EXPECT_EQ(manager->localResWithId("skin", "other", Mode::Task, true), nullptr);
}

TEST(CorvaxLocalResManagerTest, DeleteWithIdRemovesEveryRecordOfTheResource) {
  LocalHub h;
  auto manager = h.makeManager();
  auto three = h.downloadFile(*manager, "skin", 3, "three");
  manager->saveConfig(three, "", Mode::Update);
  // Version 3 is locked here, so before the delete the id has a locked record, a latest record and
  // a task record.
  manager->localResWithId("skin", "", Mode::Lock, true);
  auto four = h.downloadFile(*manager, "skin", 4, "four");
  manager->saveConfig(four, "", Mode::Update);
  auto task = h.downloadFile(*manager, "skin", 9, "nine");
  manager->saveConfig(task, "task9", Mode::Task);
  auto other = h.downloadFile(*manager, "font", 1, "font");
  manager->saveConfig(other, "", Mode::Update);

  // All three records of skin and their files are removed, while the unrelated font resource is
  // kept.
  manager->deleteWithId("skin");
  EXPECT_EQ(manager->configCache()->lockedConfigForId("skin"), nullptr);
  EXPECT_EQ(manager->configCache()->latestConfigForId("skin"), nullptr);
  EXPECT_EQ(manager->taskCache()->configForTaskId("task9"), nullptr);
  for (const auto& item : {three, four, task}) EXPECT_FALSE(exists(item->getLocalPath()));
  EXPECT_TRUE(exists(other->getLocalPath()));
  EXPECT_NE(manager->configCache()->latestConfigForId("font"), nullptr);
}

// A single file is both the local and the source path of its version: it is
// removed once, and its removal is no error.
TEST(CorvaxLocalResManagerTest, DeletingASingleFileResourceLogsNoError) {
  // The list is shared with the logger callback and guarded by the mutex, which the test also
  // takes before reading it.
  auto lines = std::make_shared<std::vector<std::string>>();
  auto mutex = std::make_shared<std::mutex>();
  LocalHub h([lines, mutex](CorvaxParam& p) {
    auto logger = std::make_shared<CorvaxLoggerImpl>();
    logger->SetLevelLogCallback([lines, mutex](int32_t level, const std::string& entry) {
      std::lock_guard<std::mutex> guard(*mutex);
      // Only entries at Error level or above are kept; lower entries are expected during a delete.
      if (level >= static_cast<int32_t>(ZOLTLogLevel::Error)) lines->push_back(entry);
    });
    p.depends.log = logger;
  });
  auto manager = h.makeManager();
  auto item = h.downloadFile(*manager, "skin", 3, "three");
  manager->saveConfig(item, "", Mode::Update);
  // For a single file the local and source paths are the same, and that shared path is the case
  // this test covers.
  ASSERT_EQ(item->getLocalPath(), item->getSourceLocalPath());

  manager->deleteWithId("skin");
  EXPECT_FALSE(exists(item->getLocalPath()));
  std::lock_guard<std::mutex> guard(*mutex);
  // front() is streamed only when the check fails, which is exactly when the list is not empty.
  EXPECT_TRUE(lines->empty()) << lines->front();
}

TEST(CorvaxLocalResManagerTest, DeleteWithModelRemovesOnlyThatVersion) {
  LocalHub h;
  auto manager = h.makeManager();
  auto three = h.downloadFile(*manager, "skin", 3, "three");
  manager->saveConfig(three, "", Mode::Update);
  manager->localResWithId("skin", "", Mode::Lock, true);
  auto four = h.downloadFile(*manager, "skin", 4, "four");
  manager->saveConfig(four, "", Mode::Update);

  // Deleting the locked version 3 clears the lock but leaves the latest record, 4, and its file.
  manager->deleteWithModel(three);
  EXPECT_EQ(manager->configCache()->lockedConfigForId("skin"), nullptr);
  EXPECT_EQ(versionOf(manager->configCache()->latestConfigForId("skin")), 4);
  EXPECT_FALSE(exists(three->getLocalPath()));
  EXPECT_TRUE(exists(four->getLocalPath()));

  // The model's own files go even without a matching record.
  auto stray = h.downloadFile(*manager, "stray", 1, "stray");
  // stray was downloaded but never saved, and its file is removed anyway.
  manager->deleteWithModel(stray);
  EXPECT_FALSE(exists(stray->getLocalPath()));
}

TEST(CorvaxLocalResManagerTest, DeleteAllEmptiesTheHubAndItsStore) {
  LocalHub h;
  auto manager = h.makeManager();
  manager->saveConfig(h.downloadFile(*manager, "skin", 3, "three"), "", Mode::Update);
  manager->saveConfig(h.downloadFile(*manager, "font", 1, "font"), "", Mode::Update);
  // deleteAll clears lookups, every key in the hub's store and the hub's directory on disk.
  manager->deleteAll();
  EXPECT_EQ(manager->localResWithId("skin", "", Mode::Lock, true), nullptr);
  EXPECT_TRUE(h.factory->stores.at("a1_app_test")->allKeys().empty());
  EXPECT_FALSE(exists(h.hubDir()));
}

TEST(CorvaxLocalResManagerTest, MultiProcessLookupsTakeTheFileLock) {
  LocalHub h([](CorvaxParam& p) {
    // In the main process of a multi-process setup, lookups lock the version through a file placed
    // beside its source.
    p.multiProcess = true;
    p.isMainProcess = true;
  });
  auto manager = h.makeManager();
  auto item = h.downloadFile(*manager, "skin", 3, "three");
  manager->saveConfig(item, "", Mode::Update);
  EXPECT_EQ(versionOf(manager->localResWithId("skin", "", Mode::Update, true)), 3);
  // The lock file's name is the source path with .lock appended.
  EXPECT_TRUE(exists(item->getSourceLocalPath() + ".lock"));
}

}  // namespace
