#include "corvax/core/Util/corvax_file_helper.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/corvax/support/corvax_log_capture.h"
#include "tests/corvax/support/test_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(CorvaxFileHelper, EnsureDirectoryExists) {
  TestDir dir("ensure");
  EXPECT_TRUE(CorvaxFileHelper::ensureDirectoryExists(dir.file("a/b/c"), true));
  EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
  EXPECT_TRUE(CorvaxFileHelper::ensureDirectoryExists(dir.file("x/y/file.bin"), false));
  EXPECT_TRUE(fs::is_directory(dir.file("x/y")));
  EXPECT_FALSE(fs::exists(dir.file("x/y/file.bin")));
  EXPECT_TRUE(CorvaxFileHelper::ensureDirectoryExists(dir.file("t/u//"), false));
  EXPECT_TRUE(fs::is_directory(dir.file("t")));

  CorvaxLogCapture capture;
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
  EXPECT_TRUE(CorvaxFileHelper::removeFileAtPath(dir.file("d")));
  EXPECT_FALSE(fs::exists(dir.file("d")));

  EXPECT_FALSE(CorvaxFileHelper::removeFileAtPath(""));
  EXPECT_FALSE(CorvaxFileHelper::removeFileAtPath(dir.file("none")));
  EXPECT_TRUE(capture.contains("File or directory does not exist: " + dir.file("none")));
  EXPECT_FALSE(CorvaxFileHelper::removeFolder(dir.file("none")));
  EXPECT_TRUE(capture.contains("Error: Folder does not exist: " + dir.file("none")));
  EXPECT_FALSE(CorvaxFileHelper::removeFolder(""));
}

}  // namespace
