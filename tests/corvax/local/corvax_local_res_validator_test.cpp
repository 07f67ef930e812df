// Checked lookups trust a file whose identity did not change since it was
// verified, and catch every change that keeps its size and modification time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "corvax/core/Util/corvax_validated_file.h"
#include "tests/corvax/local/corvax_local_test_support.h"
#include "tests/corvax/support/bytes_read.h"

namespace {

using corvax_test::LocalHub;
using corvax_test::writeFile;
using Mode = CorvaxLoadMode;

// 4 MiB, large enough that hashing the file stands far above the 1 MiB (kFileSize / 4) that a
// lookup trusting the file may read.
constexpr uint64_t kFileSize = 4U << 20;

// Counts the bytes the process read during call as the difference between two readings of the
// counter that bytesReadSoFar returns.
uint64_t bytesReadBy(const std::function<void()>& call) {
  const uint64_t before = bytesReadSoFar();
  call();
  return bytesReadSoFar() - before;
}

// Runs change, then restores the access and modification times taken before it, so the
// modification time stays the same and only the status-change time or the file's identity can
// reveal the change.
void keepModificationTime(const std::string& path, const std::function<void()>& change) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  change();
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Records saved by this version carry their verification; older ones are
// verified once per process and then trusted while unchanged.
TEST(CorvaxLocalResValidatorTest, AnUnchangedFileIsNotReadAgain) {
  // A zero counter means reads cannot be counted here, so the test is skipped.
  if (bytesReadSoFar() == 0) GTEST_SKIP() << "no /proc/self/io to count reads with";
  LocalHub h;
  auto manager = h.makeManager();
  auto item = h.downloadFile(*manager, "big", 1, std::string(kFileSize, 'b'));
  manager->saveConfig(item, "", Mode::Update);

  // The first lookup of a record saved without verification hashes the whole file.
  EXPECT_GE(
      bytesReadBy([&] { ASSERT_TRUE(manager->localResWithId("big", "", Mode::Update, true)); }),
      kFileSize)
      << "a record without verification is hashed";
  // The second lookup trusts the file the first one verified and reads less than 1 MiB.
  EXPECT_LT(
      bytesReadBy([&] { ASSERT_TRUE(manager->localResWithId("big", "", Mode::Update, true)); }),
      kFileSize / 4);

  // A record that carries its verification is trusted by a fresh hub too.
  auto verified = std::make_shared<CorvaxConfigItem>(*item);
  // A single-file resource keeps its verification under the empty key, while archives key theirs
  // by inner path.
  verified->validatedFiles[""] = CorvaxValidatedFile::record(item->getLocalPath(), item->md5);
  manager->saveConfig(verified, "", Mode::Update);
  auto fresh = h.makeManager();
  // The new manager has verified nothing itself, so its cheap lookup must come from the
  // verification carried in the record.
  EXPECT_LT(bytesReadBy([&] { ASSERT_TRUE(fresh->localResWithId("big", "", Mode::Update, true)); }),
            kFileSize / 4);
}

TEST(CorvaxLocalResValidatorTest, ChangesThatKeepSizeAndModificationTimeAreCaught) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
  };
  const Case cases[] = {
      // Only the status-change time tells.
      {"rewritten in place",
       [](const std::string& path) {
         keepModificationTime(path, [&] {
           std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
           // Overwrites one byte at offset 1000 without changing the size.
           file.seekp(1000);
           file.put('X');
         });
       }},
      {"replaced by another file",
       [](const std::string& path) {
         keepModificationTime(path, [&] {
           // Builds a different file of the same size and renames it over the original, so the
           // path now names another file.
           writeFile(path + ".new", std::string(kFileSize, 'r'));
           std::filesystem::rename(path + ".new", path);
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each change is tried against a verification stored with the record and against one made by
    // the first lookup.
    for (bool recorded : {false, true}) {
      SCOPED_TRACE(recorded ? "verification kept with the record" : "verified by the lookup");
      LocalHub h;
      auto manager = h.makeManager();
      auto item = h.downloadFile(*manager, "big", 1, std::string(kFileSize, 'b'));
      if (recorded) {
        item->validatedFiles[""] = CorvaxValidatedFile::record(item->getLocalPath(), item->md5);
      }
      manager->saveConfig(item, "", Mode::Update);
      // This lookup verifies the file, or confirms the recorded verification, before the change is
      // made.
      ASSERT_TRUE(manager->localResWithId("big", "", Mode::Update, true));
      const uint64_t size = std::filesystem::file_size(item->getLocalPath());

      c.change(item->getLocalPath());
      // Guards the test's premise: the size must not give the change away.
      ASSERT_EQ(std::filesystem::file_size(item->getLocalPath()), size);
      // The changed file is refused and its record is dropped.
      EXPECT_EQ(manager->localResWithId("big", "", Mode::Update, true), nullptr);
      EXPECT_EQ(manager->configCache()->latestConfigForId("big"), nullptr);
    }
  }
}

TEST(CorvaxLocalResValidatorTest, ArchiveFilesAreTrustedOneByOne) {
  LocalHub h;
  auto manager = h.makeManager();
  auto item = h.downloadArchive(*manager, "pack", 1,
                                {{"a.txt", std::string(kFileSize, 'a')}, {"b.txt", "b"}});
  const std::string dir = item->getLocalPath();
  // Each inner file gets its own verification, keyed by its path inside the archive.
  for (const auto& entry : item->innerMd5) {
    item->validatedFiles[entry.first] =
        CorvaxValidatedFile::record(dir + "/" + entry.first, entry.second);
  }
  manager->saveConfig(item, "", Mode::Update);
  // Reads are checked only where they can be counted; the 4 MiB a.txt must not be hashed again.
  if (bytesReadSoFar() != 0) {
    EXPECT_LT(
        bytesReadBy([&] { ASSERT_TRUE(manager->localResWithId("pack", "", Mode::Update, true)); }),
        kFileSize / 4);
  }
  // b.txt changes from b to c with the same size and modification time, and that alone fails the
  // whole archive.
  keepModificationTime(dir + "/b.txt", [&] { writeFile(dir + "/b.txt", "c"); });
  EXPECT_EQ(manager->localResWithId("pack", "", Mode::Update, true), nullptr);
}

TEST(CorvaxLocalResValidatorTest, TheSettingHashesOnEveryLookup) {
  if (bytesReadSoFar() == 0) GTEST_SKIP() << "no /proc/self/io to count reads with";
  // alwaysRehashOnLookup makes lookups ignore any stored verification.
  LocalHub h([](CorvaxParam& p) { p.alwaysRehashOnLookup = true; });
  auto manager = h.makeManager();
  auto item = h.downloadFile(*manager, "big", 1, std::string(kFileSize, 'b'));
  item->validatedFiles[""] = CorvaxValidatedFile::record(item->getLocalPath(), item->md5);
  manager->saveConfig(item, "", Mode::Update);
  // Both lookups read the whole file, even though the record carries a verification.
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(
        bytesReadBy([&] { ASSERT_TRUE(manager->localResWithId("big", "", Mode::Update, true)); }),
        kFileSize);
  }
}

}  // namespace
