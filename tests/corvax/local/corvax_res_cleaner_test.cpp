/*
 * Tests for the resource cleaner that runs when a local resource manager is built. Each test fills
 * the hub directory with recorded resources and leftovers, builds a manager, and checks which
 * top-level entries survive and which removals are logged. Other tests cover when the clean is
 * skipped or allowed: a secondary process, an injected download layout, the main process of a
 * multi-process hub, and entries another process still holds through lock files. The last test
 * checks that `allFiles` lists only top-level entries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "corvax/core/local/corvax_res_cleaner.h"
#include "corvax/core/local/corvax_version_pin.h"
#include "corvax/core/mediator/corvax_mediator_center.h"
#include "platform/file_lock.h"
#include "tests/corvax/local/corvax_local_test_support.h"

namespace {

using corvax_test::exists;
using corvax_test::LocalHub;
using corvax_test::writeFile;

// Records skin 12 (an archive) and font 3 (a single file) in the store, then
// scatters what earlier runs typically leave behind.
struct Leftovers {
  // Kept entries are skin 12's unpack directory, archive and lock, plus font 3's file and lock.
  // Stale entries are the older skin 11, an unknown suffix, a lock with no record, a stray name
  // and font_3. Nothing here writes font_3; the test expects it to be on disk, removed and logged.
  explicit Leftovers(LocalHub& h) {
    auto manager = h.makeManager();
    skin = h.downloadArchive(*manager, "skin", 12, {{"a.txt", "A"}});
    manager->saveConfig(skin, "", CorvaxLoadMode::Update);
    font = h.downloadFile(*manager, "font", 3, "font");
    manager->saveConfig(font, "", CorvaxLoadMode::Update);
    const std::string dir = h.hubDir();
    writeFile(dir + "/skin_12.zip.lock", "");
    // Writing "skin_11/x.txt" creates the skin_11 directory, which the cleaner must remove as one
    // top-level entry.
    for (const char* name : {"skin_11/x.txt", "skin_11.zip", "skin_12.resc", "stray.lock",
                             "font_3.zip.lock", "other"}) {
      writeFile(dir + "/" + name, "x");
    }
    stale = {dir + "/skin_11",    dir + "/skin_11.zip", dir + "/skin_12.resc",
             dir + "/stray.lock", dir + "/other",       dir + "/font_3"};
    kept = {dir + "/skin_12", dir + "/skin_12.zip", dir + "/skin_12.zip.lock", dir + "/font_3.zip",
            dir + "/font_3.zip.lock"};
  }
  CorvaxConfigItemPtr skin;
  CorvaxConfigItemPtr font;
  std::set<std::string> stale;
  std::set<std::string> kept;
};

std::set<std::string> entriesOf(const std::string& dir) {
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    entries.insert(entry.path().string());
  }
  return entries;
}

TEST(CorvaxResCleanerTest, KeepsExactlyWhatTheLatestRecordsUse) {
  LocalHub h;
  Leftovers left(h);
  // Clears earlier log lines so the counts below see only the clean run by the next manager.
  h.hub.logger->clear();
  // Building the manager runs the clean.
  auto manager = h.makeManager();
  for (const auto& path : left.kept) EXPECT_TRUE(exists(path)) << path;
  for (const auto& path : left.stale) {
    EXPECT_FALSE(exists(path)) << path;
    // Each stale entry must be logged exactly once, at Warn level, with its full path after the
    // fixed prefix.
    EXPECT_EQ(h.hub.logger->countExact(ZOLTLogLevel::Warn, "CorvaxResCleaner::clean",
                                       "cold launch remove file at paths:" + path),
              1)
        << path;
  }
  // The directory must hold exactly the kept set, with no survivors outside it.
  std::set<std::string> left_over;
  for (const auto& entry : std::filesystem::directory_iterator(h.hubDir())) {
    left_over.insert(entry.path().string());
  }
  EXPECT_EQ(left_over, left.kept);
  // The single-file record's empty unpack directory (font_3) was among them.
  EXPECT_EQ(manager->localResWithId("font", "", CorvaxLoadMode::Update, true)->version, 3);
}

TEST(CorvaxResCleanerTest, SecondaryProcessesAndInjectedLayoutsRemoveNothing) {
  // Returns an empty path for every kind of file; injecting it gives the hub a download layout of
  // its own.
  struct FixedStorage final : CorvaxDownloadStorageProtocol {
    std::string sourceFilePath(std::shared_ptr<CorvaxAppInfo>, const std::string&,
                               const std::string&, int32_t, const std::string&) override {
      return "";
    }
    std::string encryptedFilePath(std::shared_ptr<CorvaxAppInfo>, const std::string&,
                                  const std::string&, int32_t, const std::string&) override {
      return "";
    }
    std::string unzipDirectoryPath(std::shared_ptr<CorvaxAppInfo>, const std::string&,
                                   const std::string&, int32_t, const std::string&) override {
      return "";
    }
    std::string diffFilePath(std::shared_ptr<CorvaxAppInfo>, const std::string&, const std::string&,
                             int32_t, const std::string&) override {
      return "";
    }
  };
  struct Case {
    const char* name;
    std::function<void(CorvaxParam&)> configure;
  };
  const Case cases[] = {
      {"multi-process, not main",
       [](CorvaxParam& p) {
         p.multiProcess = true;
         p.isMainProcess = false;
       }},
      {"injected layout",
       [](CorvaxParam& p) { p.depends.downloadStorage = std::make_shared<FixedStorage>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHub h;
    const std::string dir = h.hubDir();
    writeFile(dir + "/skin_11.zip", "x");
    writeFile(dir + "/stray.lock", "x");
    // The clean runs with the configuration under test.
    c.configure(*h.hub.param);
    h.hub.param->initMediatorCenter();
    h.makeManager();
    EXPECT_TRUE(exists(dir + "/skin_11.zip"));
    EXPECT_TRUE(exists(dir + "/stray.lock"));
  }
}

// Unlike the secondary-process case, the main process of a multi-process hub removes the
// unrecorded archive.
TEST(CorvaxResCleanerTest, MainProcessOfAMultiProcessHubCleans) {
  LocalHub h([](CorvaxParam& p) {
    p.multiProcess = true;
    p.isMainProcess = true;
  });
  writeFile(h.hubDir() + "/skin_11.zip", "x");
  h.makeManager();
  EXPECT_FALSE(exists(h.hubDir() + "/skin_11.zip"));
}

// What another process holds, seen through its own open of the files.
TEST(CorvaxResCleanerTest, AMainProcessLeavesVersionsPinnedOrWrittenElsewhereForALaterClean) {
  // No records are saved here, so nothing is protected by the store. Only the held locks keep skin
  // 11 and skin 13, while font 2 and its directory go on the first clean.
  LocalHub h([](CorvaxParam& p) {
    p.multiProcess = true;
    p.isMainProcess = true;
  });
  const std::string dir = h.hubDir();
  // skin 11: an unpacked archive a lookup has locked; skin 13: a download
  // under way; font 2: nobody's.
  writeFile(dir + "/skin_11.zip", "archive");
  writeFile(dir + "/skin_11.zip.lock", "");
  writeFile(dir + "/skin_11/a.txt", "A");
  writeFile(dir + "/skin_13.zip", "part of it");
  writeFile(dir + "/font_2.zip", "x");
  writeFile(dir + "/font_2/stray", "x");
  const std::set<std::string> busy = {dir + "/skin_11.zip", dir + "/skin_11.zip.lock",
                                      dir + "/skin_11", dir + "/skin_13.zip",
                                      dir + "/skin_13.zip.lock"};
  // The pin must hold its lock on skin 11 before the clean runs, or the test would prove nothing.
  auto pin = std::make_unique<CorvaxVersionPin>(dir + "/skin_11.zip");
  ASSERT_TRUE(pin->isHeld());
  std::string error;
  // A separate exclusive lock on skin 13's lock file stands for a download under way; opening it
  // creates the lock file, which is why that file is in `busy`.
  const int64_t download = platform::openLockFile(dir + "/skin_13.zip.lock", &error);
  ASSERT_NE(download, platform::kInvalidLockHandle) << error;
  ASSERT_TRUE(platform::tryLockFileExclusive(download));

  h.makeManager();
  // After the first clean only the busy entries remain, and skin 11's unpacked contents are
  // untouched.
  EXPECT_EQ(entriesOf(dir), busy);
  EXPECT_TRUE(exists(dir + "/skin_11/a.txt"));

  // Once the pin and the download lock are released, a second clean removes everything, including
  // the lock files themselves.
  pin.reset();
  EXPECT_TRUE(platform::unlockFile(download, nullptr));
  EXPECT_TRUE(platform::closeLockFile(download, nullptr));
  h.makeManager();
  EXPECT_EQ(entriesOf(dir), std::set<std::string>{});
}

// The cleaner is built directly over a config cache from the key-value mediator. `allFiles` must
// list "d" but not "d/inner.txt".
TEST(CorvaxResCleanerTest, ListsEntriesWithoutDescending) {
  LocalHub h;
  writeFile(h.hubDir() + "/d/inner.txt", "x");
  writeFile(h.hubDir() + "/f.zip", "x");
  auto config = std::make_shared<CorvaxConfigCache>(
      h.appInfo, h.hub.param->mediatorCenter()->kvStorageFactoryMediator());
  CorvaxResCleaner cleaner(h.hub.param, h.appInfo, config, nullptr);
  EXPECT_EQ(cleaner.allFiles(), (std::set<std::string>{h.hubDir() + "/d", h.hubDir() + "/f.zip"}));
}

}  // namespace
