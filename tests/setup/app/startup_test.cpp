#include "setup/app/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  EXPECT_EQ(staging, dir / ".ZuvSetupTemp");
  LogCapture log;
  StartLikeTheEntryPoint(staging);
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

TEST(StagingFolderTest, FolderWithoutLeadingDotCannotBeHidden) {
  TempDir dir;
  std::string staging = dir / "visible";
  LogCapture log;
  PrepareStagingFolder(staging);
  EXPECT_TRUE(log.Has("Failed to set dirPath to hidden: " + staging));
}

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

TEST(ExtractionTest, FailuresAreReportedNotHidden) {
  TempDir dir;
  LogCapture log;
  EXPECT_FALSE(ExtractResource(999, dir / "x"));
  EXPECT_FALSE(ExtractResource(106, dir / "missing-folder/main.xml"));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"Failed to find resource.", "Failed to open output file."}));
}

TEST(ExtractionTest, WindowIconIsAnIconNotData) {
  platform::ResourceData icon;
  ASSERT_TRUE(platform::FindIconResource(kWindowIconId, &icon));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.data) + 1, 3), "PNG");
  platform::ResourceData data;
  EXPECT_FALSE(platform::FindDataResource(kWindowIconId, &data));
}

}  // namespace
}  // namespace zuv
