/*
 * Tests the platform layer that offers Windows-style file, registry and process calls on a POSIX
 * system. Paths are canonicalized as text. The folder calls answer with Windows-style error
 * constants. The registry is a folder tree under the user's config folder: backslash-separated key
 * names become nested folders and each value is a file. Processes are listed from a snapshot,
 * opened by id and ended through a handle, and ShellOpen answers with ShellExecute-style codes,
 * where values above 32 mean the program started. Each test works in its own TempDir.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "setup/platform/file_system.h"
#include "setup/platform/process.h"
#include "setup/platform/registry.h"
#include "tests/setup/support/test_support.h"

namespace zuv::platform {
namespace {

using test::TempDir;

// Traces: in "/a/b/../../.." the first two ".." remove b and a, and the third stays at "/". In
// "a/../../b" the second ".." has nothing left to remove, so it is kept. Backslashes are not
// treated as separators, so the drive-style path comes back unchanged.
TEST(FileSystemTest, CanonicalizeResolvesDotsWithoutTheDisk) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"/a/./b/../c", "/a/c"}, {"//a//b/", "/a/b"},   {"/..", "/"},
                        {"/a/b/../../..", "/"},  {"a/../../b", "../b"}, {"C:\\x\\y", "C:\\x\\y"}};
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(CanonicalizePath(c.in, &out)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string out;
  EXPECT_FALSE(CanonicalizePath("", &out));
  // An empty path fails, and so does an over-long one of 301 characters.
  EXPECT_FALSE(CanonicalizePath("/" + std::string(300, 'a'), &out));
}

TEST(FileSystemTest, FolderCreationAndRemovalSpeakTheSystemErrorNumbers) {
  TempDir dir;
  // A missing folder and a missing parent give different codes, so callers can tell the two cases
  // apart.
  EXPECT_EQ(RemoveEmptyFolder(dir / "missing"), kErrorFileNotFound);
  EXPECT_EQ(RemoveEmptyFolder(dir / "missing/deeper"), kErrorPathNotFound);
  EXPECT_EQ(CreateFolderTree(dir / "a/b/c"), kErrorSuccess);
  // Creating a tree that already exists reports already-exists, not success.
  EXPECT_EQ(CreateFolderTree(dir / "a/b/c"), kErrorAlreadyExists);
  EXPECT_EQ(CreateFolder(dir / "a"), kErrorAlreadyExists);
  EXPECT_EQ(RemoveEmptyFolder(dir / "a"), kErrorDirNotEmpty);
  test::WriteFile(dir / "file", "x");
  // A file where a parent should be: not "already exists", or the install would go on.
  EXPECT_EQ(CreateFolderTree(dir / "file/sub"), kErrorPathNotFound);
  // Root ignores permission bits, so the denied case is only checked for other users. The mode is
  // restored afterwards so that TempDir can remove the folder.
  if (geteuid() != 0) {
    chmod(dir.path().c_str(), 0500);
    EXPECT_EQ(CreateFolderTree(dir / "ro/x"), kErrorAccessDenied);
    chmod(dir.path().c_str(), 0700);
  }
}

TEST(FileSystemTest, CopyReplacesAndFailsCleanly) {
  TempDir dir;
  test::WriteFile(dir / "from", "new content", 0755);
  test::WriteFile(dir / "to", "old");
  EXPECT_TRUE(CopyFileReplacing(dir / "from", dir / "to"));
  EXPECT_EQ(test::ReadFile(dir / "to"), "new content");
  // The copy keeps the source's execute bit.
  EXPECT_EQ(access((dir / "to").c_str(), X_OK), 0);
  EXPECT_FALSE(CopyFileReplacing(dir / "absent", dir / "to2"));
  // Failure with a missing source or a missing target folder leaves no partial file behind.
  EXPECT_FALSE(CopyFileReplacing(dir / "from", dir / "no/such/folder"));
  EXPECT_FALSE(test::Exists(dir / "to2"));
}

TEST(FileSystemTest, FreeSpaceOfTheNearestExistingFolder) {
  TempDir dir;
  std::string root = dir / "not/yet/there";
  // Walks up to the nearest folder that exists, for example from dir/not/yet/there to dir itself,
  // so that free space can be asked of a real folder. A relative path is refused.
  ASSERT_TRUE(StripToRoot(&root));
  EXPECT_EQ(root, dir.path());
  std::uint64_t bytes = 0;
  EXPECT_TRUE(FreeBytesAvailable(root, &bytes));
  EXPECT_GT(bytes, 0u);
  std::string relative = "relative/path";
  EXPECT_FALSE(StripToRoot(&relative));
}

class RegistryTest : public ::testing::Test {
 protected:
  // Runs before each test: HOME points to a fresh folder and XDG_CONFIG_HOME is cleared, so the
  // hive lands under HOME/.config. The later test shows that the environment is read when each
  // call is made.
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  TempDir home_;
};

TEST_F(RegistryTest, ValuesAreFilesBelowTheHive) {
  ASSERT_TRUE(RegistryCreateKey("SOFTWARE\\Zuv.marlet"));
  // A percent sign and non-ASCII text must pass through unchanged.
  ASSERT_TRUE(RegistryWriteString("SOFTWARE\\Zuv.marlet", "ZuvInstallPath", "/x/100%/安装"));
  std::string file =
      home_ / ".config/ZuvRegistry/HKEY_CURRENT_USER/SOFTWARE/Zuv.marlet/ZuvInstallPath";
  EXPECT_EQ(test::ReadFile(file), "/x/100%/安装");  // no terminator
  std::string value;
  ASSERT_TRUE(RegistryReadString("SOFTWARE\\Zuv.marlet", "ZuvInstallPath", &value));
  EXPECT_EQ(value, "/x/100%/安装");
  // The shorter second value must replace the first whole, with no tail of the old bytes left
  // over.
  ASSERT_TRUE(RegistryWriteString("SOFTWARE\\Zuv.marlet", "ZuvInstallPath", "/y"));
  ASSERT_TRUE(RegistryReadString("SOFTWARE\\Zuv.marlet", "ZuvInstallPath", &value));
  EXPECT_EQ(value, "/y");
  // Nothing but the values is left in the key folder.
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(
      ListFolder(home_ / ".config/ZuvRegistry/HKEY_CURRENT_USER/SOFTWARE/Zuv.marlet", &entries));
  EXPECT_EQ(entries.size(), 3u);  // ".", ".." and the value
}

TEST_F(RegistryTest, XdgConfigHomeWinsAndNamesCannotEscape) {
  TempDir config;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  ASSERT_TRUE(RegistryCreateKey("SOFTWARE\\K"));
  EXPECT_TRUE(RegistryWriteString("SOFTWARE\\K", "v", "1"));
  EXPECT_TRUE(test::Exists(config / "ZuvRegistry/HKEY_CURRENT_USER/SOFTWARE/K/v"));
  std::string value;
  // Keys are not created implicitly, so reads and writes under a key that was never created fail.
  EXPECT_FALSE(RegistryReadString("SOFTWARE\\Missing", "v", &value));
  EXPECT_FALSE(RegistryWriteString("SOFTWARE\\Missing", "v", "1"));
  // Parent steps, slashes, empty components and an empty key are all refused, so nothing can land
  // outside the hive.
  for (const char* key : {"SOFTWARE\\..\\..", "SOFTWARE\\a/b", "SOFTWARE\\\\K", ""}) {
    EXPECT_FALSE(RegistryCreateKey(key)) << key;
  }
  for (const char* name : {"..", "a/b", "", "."}) {
    EXPECT_FALSE(RegistryWriteString("SOFTWARE\\K", name, "x")) << name;
  }
}

// A copy of a sleeping program under a name of our choosing.
class NamedProcess {
 public:
  // The copy of sleep makes the snapshot report the chosen file name, and the child runs for 60
  // seconds unless it is ended first.
  NamedProcess(const TempDir& dir, const std::string& name) {
    std::string path = dir / name;
    test::CopyFile("/bin/sleep", path);
    chmod(path.c_str(), 0755);
    child_.Start({path, "60"}, {}, "");
  }
  pid_t pid() const { return child_.pid(); }
  test::ChildProcess& child() { return child_; }

 private:
  test::ChildProcess child_;
};

// False if the snapshot fails or the pid is absent. Only the first entry with that pid is
// compared.
bool Listed(long pid, const std::string& name) {  // NOLINT(google-runtime-int)
  std::vector<ProcessEntry> processes;
  if (!SnapshotProcesses(&processes)) return false;
  for (const ProcessEntry& p : processes) {
    if (p.pid == pid) return p.exe_name == name;
  }
  return false;
}

TEST(ProcessTest, SnapshotNamesExecutablesAndHandlesEndThem) {
  TempDir dir;
  NamedProcess process(dir, "Some Name.exe");
  ASSERT_TRUE(test::WaitFor([&] { return Listed(process.pid(), "Some Name.exe"); },
                            std::chrono::seconds(20)));
  ProcessHandle handle;
  ASSERT_TRUE(handle.Open(process.pid(), true));
  EXPECT_TRUE(handle.Terminate());
  EXPECT_EQ(process.child().Wait(std::chrono::seconds(20)), -1);  // killed by a signal
  // Ended and reaped: no longer listed, no longer openable.
  EXPECT_FALSE(Listed(process.pid(), "Some Name.exe"));
  ProcessHandle gone;
  EXPECT_FALSE(gone.Open(process.pid(), false));
  // Pid 0 is refused outright.
  EXPECT_FALSE(gone.Open(0, false));
}

TEST(ProcessTest, ShellOpenStartsExecutablesDetached) {
  TempDir dir;
  std::string script = dir / "tool.exe";
  // Written like an extracted resource, without execute bits: the name makes it a program.
  test::WriteFile(script, "#!/bin/sh\necho $PPID > \"$0.parent\"\n", 0644);
  // The script writes its parent's pid next to itself, so a parent other than the test process
  // shows the start was detached.
  EXPECT_GT(ShellOpen(script), 32);
  ASSERT_TRUE(test::WaitFor([&] { return !test::ReadFile(script + ".parent").empty(); },
                            std::chrono::seconds(20)));
  EXPECT_NE(std::stol(test::ReadFile(script + ".parent")), static_cast<long>(getpid()));

  // A missing file gives 2, a missing folder gives 3, and a file that is not a program gives at
  // most 32.
  EXPECT_EQ(ShellOpen(dir / "missing.exe"), 2);
  EXPECT_EQ(ShellOpen(dir / "no/such/missing.exe"), 3);
  test::WriteFile(dir / "garbage.exe", "\x01\x02not a program", 0755);
  EXPECT_LE(ShellOpen(dir / "garbage.exe"), 32);
}

}  // namespace
}  // namespace zuv::platform
