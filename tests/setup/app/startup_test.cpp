/*
 * Tests the startup steps that run before the main window: reading the update flag from the
 * arguments, preparing the hidden staging folder, and extracting the resource table into it. Log
 * lines are captured with LogCapture and compared exactly where their order matters. The staging
 * tests follow the entry point's order, CreateFolder and then PrepareStagingFolder. They check
 * that anything in the staging folder's place other than a real folder is refused, with nothing
 * behind it changed. Extraction tests compare written files byte for byte with the embedded data
 * resources, and check that a link or FIFO in the target's place is not written through.
 */
#include "setup/app/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "setup/app/resource_table.h"
#include "setup/platform/file_system.h"
#include "setup/platform/system.h"
#include "tests/setup/support/test_support.h"

namespace zuv {
namespace {

using test::LogCapture;
using test::TempDir;

// Only an argument exactly equal to update sets the flag: lower case, with no dashes or spaces. It
// may sit anywhere after the program name.
TEST(UpdateFlagTest, OnlyTheExactWordCounts) {
  struct Case {
    std::vector<std::string> args;
    bool update;
  };
  const Case cases[] = {
      {{"ZuvSetup"}, false},
      {{"ZuvSetup", "update"}, true},
      {{"ZuvSetup", "Update"}, false},
      {{"ZuvSetup", "--update"}, false},
      {{"ZuvSetup", "-update"}, false},
      {{"ZuvSetup", "update "}, false},
      {{"ZuvSetup", "x", "update", "y"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseUpdateFlag(c.args), c.update) << c.args.back();
  }
}

// Every argument is logged with its index, including the program path at index 0.
TEST(UpdateFlagTest, LogsEveryElementWithItsIndex) {
  LogCapture log;
  ParseUpdateFlag({"/opt/ZuvSetup", "update"});
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"Argument 0: /opt/ZuvSetup", "Argument 1: update"}));
}

// The entry point creates the folder and then prepares it.
void StartLikeTheEntryPoint(const std::string& staging) {
  platform::CreateFolder(staging);
  PrepareStagingFolder(staging);
}

TEST(StagingFolderTest, FreshStartRemovesRecreatesAndHides) {
  TempDir dir;
  std::string staging = StagingFolderFor(dir.path());
  // The staging folder is .ZuvSetupTemp inside the given folder.
  EXPECT_EQ(staging, dir / ".ZuvSetupTemp");
  LogCapture log;
  StartLikeTheEntryPoint(staging);
  // The folder CreateFolder just made is removed and created again, and only then hidden.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"dirPath already exists, remove it: " + staging,
                                                   "dirPath created: " + staging,
                                                   "dirPath set to hidden: " + staging}));
  struct stat st {};
  ASSERT_EQ(stat(staging.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(StagingFolderTest, MissingFolderIsCreatedWithoutRemovalLine) {
  TempDir dir;
  std::string staging = dir / ".ZuvSetupTemp";
  LogCapture log;
  PrepareStagingFolder(staging);
  // Find returns the line's index; 0 means creation is the first line, with no removal line before
  // it.
  EXPECT_EQ(log.Find("dirPath created: " + staging), 0);
  EXPECT_TRUE(test::Exists(staging));
}

TEST(StagingFolderTest, LeftoverWithFilesIsKeptAndOverwritten) {
  TempDir dir;
  std::string staging = StagingFolderFor(dir.path());
  test::WriteFile(staging + "/main.xml", "stale");
  test::WriteFile(staging + "/other.txt", "kept");
  LogCapture log;
  StartLikeTheEntryPoint(staging);
  // Removing a folder that still holds files fails with the code shown, and creating it then fails
  // too, yet preparation goes on. Extraction afterwards overwrites main.xml with the resource's
  // bytes and leaves other files alone.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"Failed to remove dirPath: " + staging + ", error code: 145",
                                      "Failed to create dirPath: " + staging}));
  ExtractAllResources(staging);
  platform::ResourceData skin;
  ASSERT_TRUE(platform::FindDataResource(106, &skin));
  EXPECT_EQ(test::ReadFile(staging + "/main.xml"),
            std::string(reinterpret_cast<const char*>(skin.data), skin.size));
  EXPECT_EQ(test::ReadFile(staging + "/other.txt"), "kept");
}

// Whatever stands in the staging folder's place and is no real folder stops
// the start, and nothing it points to is touched.
TEST(StagingFolderTest, AnythingButARealFolderIsRefusedUntouched) {
  struct Case {
    const char* what;
    const char* reason;
    std::function<void(const TempDir&, const std::string&)> make;
  };
  const Case cases[] = {
      {"link to a folder with files", "it is a link",
       [](const TempDir& dir, const std::string& staging) {
         test::WriteFile(dir / "victim/keep.txt", "kept");
         ASSERT_EQ(symlink((dir / "victim").c_str(), staging.c_str()), 0);
       }},
      {"link to an empty folder", "it is a link",
       [](const TempDir& dir, const std::string& staging) {
         ASSERT_EQ(mkdir((dir / "victim").c_str(), 0755), 0);
         ASSERT_EQ(symlink((dir / "victim").c_str(), staging.c_str()), 0);
       }},
      {"dangling link", "it is a link",
       [](const TempDir& dir, const std::string& staging) {
         ASSERT_EQ(symlink((dir / "victim").c_str(), staging.c_str()), 0);
       }},
      {"file", "it is not a folder",
       [](const TempDir&, const std::string& staging) { test::WriteFile(staging, "x"); }},
      {"nothing, in a folder that is missing", "it does not exist",
       [](const TempDir&, const std::string&) {}},
  };
  // Each case gets its own TempDir, so one case's victim cannot affect the next.
  for (const Case& c : cases) {
    TempDir dir;
    // For the missing case the staging folder lies under a parent that is never made, and the
    // logged reason shows it is still absent after CreateFolder.
    std::string staging = StagingFolderFor(
        c.reason == std::string("it does not exist") ? dir / "missing" : dir.path());
    c.make(dir, staging);
    LogCapture log;
    platform::CreateFolder(staging);
    EXPECT_FALSE(PrepareStagingFolder(staging)) << c.what;
    EXPECT_TRUE(log.Has("dirPath cannot be used, " + std::string(c.reason) + ": " + staging))
        << c.what;
    EXPECT_FALSE(log.Has("dirPath created: " + staging)) << c.what;
    // Only cases that made a victim file check it; the link must not have been followed to delete
    // or change the file.
    if (test::Exists(dir / "victim/keep.txt")) {
      EXPECT_EQ(test::ReadFile(dir / "victim/keep.txt"), "kept") << c.what;
    }
    // lstat, not stat, shows that the empty victim folder is still a real folder, neither removed
    // nor replaced by a link.
    if (std::string(c.what) == "link to an empty folder") {
      struct stat st {};
      EXPECT_EQ(lstat((dir / "victim").c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
    }
  }
}

// The test expects hiding to fail when the name has no leading dot, and the failure to be logged.
TEST(StagingFolderTest, FolderWithoutLeadingDotCannotBeHidden) {
  TempDir dir;
  std::string staging = dir / "visible";
  LogCapture log;
  PrepareStagingFolder(staging);
  EXPECT_TRUE(log.Has("Failed to set dirPath to hidden: " + staging));
}

// Walks kResourceTable in order, so the expected log follows the table: two lines per written
// entry. Id 101, app.ico, has no data resource and yields two failure lines instead.
TEST(ExtractionTest, EveryEntryButTheMissingDataResourceIsWritten) {
  TempDir dir;
  LogCapture log;
  ExtractAllResources(dir.path());
  std::vector<std::string> expected;
  for (const ResourceFile& file : kResourceTable) {
    std::string path = dir / file.name;
    if (file.id == 101) {
      expected.push_back("Failed to find resource.");
      expected.push_back("Failed to extract app.ico");
      EXPECT_FALSE(test::Exists(path));
      continue;
    }
    expected.push_back("Resource extracted successfully.");
    expected.push_back(std::string(file.name) + " extracted successfully!");
    platform::ResourceData data;
    ASSERT_TRUE(platform::FindDataResource(file.id, &data)) << file.name;
    EXPECT_GT(data.size, 0u) << file.name;
    EXPECT_EQ(test::ReadFile(path),
              std::string(reinterpret_cast<const char*>(data.data), data.size))
        << file.name;
  }
  EXPECT_EQ(log.lines(), expected);

  // Spot checks that the right things went into the table.
  EXPECT_EQ(test::ReadFile(dir / "main.xml").substr(0, 3), "\xEF\xBB\xBF");
  // The expected size and first line tie dsa_pub.pem to one particular key resource.
  EXPECT_EQ(test::ReadFile(dir / "dsa_pub.pem").size(), 2266u);
  EXPECT_EQ(test::ReadFile(dir / "dsa_pub.pem").rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
  for (const char* binary : {"vantry.dll", "mini_installer.exe"}) {
    EXPECT_EQ(test::ReadFile(dir / binary).substr(0, 4),
              "\x7F"
              "ELF")
        << binary;
  }
  EXPECT_EQ(test::ReadFile(dir / "background.png").substr(1, 3), "PNG");
  EXPECT_EQ(test::ReadFile(dir / "chrome.ico").substr(0, 4), std::string("\0\0\1\0", 4));
}

// An unknown id fails at lookup, and a known id fails at opening when the output's folder does not
// exist. Each failure logs one line and returns false.
TEST(ExtractionTest, FailuresAreReportedNotHidden) {
  TempDir dir;
  LogCapture log;
  EXPECT_FALSE(ExtractResource(999, dir / "x"));
  EXPECT_FALSE(ExtractResource(106, dir / "missing-folder/main.xml"));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"Failed to find resource.", "Failed to open output file."}));
}

// A symbolic link already standing at main.xml is replaced by a regular file holding the resource.
// The file it pointed to keeps its content.
TEST(ExtractionTest, LinkInAReusedStagingFolderIsReplacedNotWrittenThrough) {
  TempDir dir;
  test::WriteFile(dir / "victim.txt", "kept");
  test::WriteFile(dir / "staging/.keep", "");
  ASSERT_EQ(symlink((dir / "victim.txt").c_str(), (dir / "staging/main.xml").c_str()), 0);
  ASSERT_TRUE(ExtractResource(106, dir / "staging/main.xml"));
  EXPECT_EQ(test::ReadFile(dir / "victim.txt"), "kept");
  struct stat st {};
  ASSERT_EQ(lstat((dir / "staging/main.xml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(test::ReadFile(dir / "staging/main.xml").substr(0, 3), "\xEF\xBB\xBF");

  // A FIFO would block the start for ever.
  ASSERT_EQ(mkfifo((dir / "staging/app_icon.png").c_str(), 0644), 0);
  LogCapture log;
  // The FIFO is refused and reported as an open failure.
  EXPECT_FALSE(ExtractResource(104, dir / "staging/app_icon.png"));
  EXPECT_TRUE(log.Has("Failed to open output file."));
}

// The window icon is stored as an icon resource, whose bytes 1 to 3 read PNG. Looking up the same
// id as data fails.
TEST(ExtractionTest, WindowIconIsAnIconNotData) {
  platform::ResourceData icon;
  ASSERT_TRUE(platform::FindIconResource(kWindowIconId, &icon));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.data) + 1, 3), "PNG");
  platform::ResourceData data;
  EXPECT_FALSE(platform::FindDataResource(kWindowIconId, &data));
}

}  // namespace
}  // namespace zuv
