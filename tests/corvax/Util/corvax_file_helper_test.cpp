/*
 * Exercises the file helper inside a fresh test directory, checking both the file system
 * afterwards and the log lines captured while the helper ran. It covers making directory chains,
 * either the whole path or only a file's parents, and removing files and trees together with the
 * messages logged for missing paths. It also covers removeIfPresent, which must treat a missing
 * path as done, delete symlinks without following them, and let both of two racing threads
 * succeed. The problems helper keeps only warning and error lines, so a test can demand that there
 * were none.
 */
#include "corvax/core/Util/corvax_file_helper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/corvax/support/corvax_log_capture.h"
#include "tests/corvax/support/test_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(CorvaxFileHelper, EnsureDirectoryExists) {
  TestDir dir("ensure");
  EXPECT_TRUE(CorvaxFileHelper::ensureDirectoryExists(dir.file("a/b/c"), true));
  EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
  // With false, only the parent directories are made, and the named file itself must not appear.
  EXPECT_TRUE(CorvaxFileHelper::ensureDirectoryExists(dir.file("x/y/file.bin"), false));
  EXPECT_TRUE(fs::is_directory(dir.file("x/y")));
  EXPECT_FALSE(fs::exists(dir.file("x/y/file.bin")));
  // Trailing separators are accepted; the test only requires the top directory t to exist.
  EXPECT_TRUE(CorvaxFileHelper::ensureDirectoryExists(dir.file("t/u//"), false));
  EXPECT_TRUE(fs::is_directory(dir.file("t")));

  CorvaxLogCapture capture;
  // A plain file where a directory is needed makes creation fail and log the expected error line
  // for that path.
  TestDir::write(dir.file("plain"), "x");
  EXPECT_FALSE(CorvaxFileHelper::ensureDirectoryExists(dir.file("plain/sub"), true));
  EXPECT_TRUE(capture.contains("Error : 无法创建目录 " + dir.file("plain/sub") + " - "));
}

TEST(CorvaxFileHelper, RemoveFilesAndFolders) {
  CorvaxLogCapture capture;
  TestDir dir("remove");
  TestDir::write(dir.file("f"), "x");
  TestDir::write(dir.file("d/e/g"), "y");
  EXPECT_TRUE(CorvaxFileHelper::removeFileAtPath(dir.file("f")));
  EXPECT_FALSE(fs::exists(dir.file("f")));
  EXPECT_TRUE(capture.contains("delete file:" + dir.file("f")));
  // The same call also removes a non-empty directory tree.
  EXPECT_TRUE(CorvaxFileHelper::removeFileAtPath(dir.file("d")));
  EXPECT_FALSE(fs::exists(dir.file("d")));

  EXPECT_FALSE(CorvaxFileHelper::removeFileAtPath(""));
  EXPECT_FALSE(CorvaxFileHelper::removeFileAtPath(dir.file("none")));
  EXPECT_TRUE(capture.contains("File or directory does not exist: " + dir.file("none")));
  EXPECT_FALSE(CorvaxFileHelper::removeFolder(dir.file("none")));
  EXPECT_TRUE(capture.contains("Error: Folder does not exist: " + dir.file("none")));
  EXPECT_FALSE(CorvaxFileHelper::removeFolder(""));
}

// Lines at WARN and above.
std::vector<std::string> problems(const CorvaxLogCapture& capture) {
  std::vector<std::string> found;
  for (const auto& entry : capture.entries()) {
    // rfind at position 0 works as a prefix test, so only lines starting with these tags count.
    if (entry.rfind("[Error", 0) == 0 || entry.rfind("[Warn", 0) == 0) found.push_back(entry);
  }
  return found;
}

TEST(CorvaxFileHelper, RemoveIfPresentTakesWhatIsThereAndNeverFollowsALink) {
  CorvaxLogCapture capture;
  TestDir dir("present");
  TestDir::write(dir.file("outside/keep.txt"), "keep");
  TestDir::write(dir.file("v_1/a/b.txt"), "b");
  // A link inside the tree points outside it; removing v_1 must delete the link and not walk into
  // its target.
  fs::create_directory_symlink(dir.file("outside"), dir.file("v_1/a/inner"));
  TestDir::write(dir.file("v_1.zip"), "z");
  fs::create_directory_symlink(dir.file("outside"), dir.file("v_2"));
  // v_1 is listed twice, so removing an already removed path must still return true, as must a
  // name that never existed.
  const char* const gone[] = {"v_1", "v_1.zip", "v_2", "never-there", "v_1"};
  for (const char* name : gone) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(CorvaxFileHelper::removeIfPresent(dir.file(name)));
    // symlink_status is used so that a leftover link, even a dangling one, still counts as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file(name))));
  }
  // The file outside surviving shows that neither link was followed.
  EXPECT_TRUE(fs::exists(dir.file("outside/keep.txt")));
  EXPECT_EQ(problems(capture), std::vector<std::string>{});
}

// Two processes removing one version: whoever comes second, or finds part of
// it gone under its walk, is done as well.
TEST(CorvaxFileHelper, TwoRemovalsOfOneVersionBothSucceedWithoutAnError) {
  CorvaxLogCapture capture;
  TestDir dir("race");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string version = dir.file("res_" + std::to_string(round));
    for (int d = 0; d < 20; ++d) {
      for (int f = 0; f < 10; ++f) {
        TestDir::write(version + "/d" + std::to_string(d) + "/f" + std::to_string(f), "x");
      }
    }
    // Both threads spin on this flag until it is set, so their removals start as close together as
    // possible.
    std::atomic<bool> go{false};
    bool results[2] = {false, false};
    std::vector<std::thread> removers;
    // Each thread writes only its own element of results, and the results are read only after the
    // joins.
    for (bool& result : results) {
      removers.emplace_back([&] {
        while (!go) std::this_thread::yield();
        result = CorvaxFileHelper::removeIfPresent(version);
      });
    }
    go = true;
    for (auto& remover : removers) remover.join();
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
    EXPECT_FALSE(fs::exists(version));
  }
  EXPECT_EQ(problems(capture), std::vector<std::string>{});
}

}  // namespace
