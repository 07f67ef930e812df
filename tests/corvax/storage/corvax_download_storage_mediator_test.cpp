/*
 * Tests for CorvaxDownloadStorageMediator. They check the built-in path layout under
 * root/corvax/appId/target/env, which directories a path request creates, how the URL's extension
 * and bad resource ids are handled, and that an injected storage service takes over every path
 * except the uncompressed one. Each test builds the mediator over a fresh TempDir, so any created
 * directory is checked against an empty root and removed when the test ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/storage/corvax_download_storage_mediator.h"
#include "tests/corvax/storage/corvax_storage_test_support.h"

namespace {

using corvax_test::exists;
using corvax_test::TempDir;

// Builds app info with id "a1" and env "test". The target picks the middle path segment: app by
// default, common in one check.
std::shared_ptr<CorvaxAppInfo> appInfo(CorvaxTarget target = CorvaxTargetApp) {
  auto info = std::make_shared<CorvaxAppInfo>();
  info->appId = "a1";
  info->appKey = "k";
  info->target = target;
  info->env = "test";
  return info;
}

// Answers with fixed texts so a test can tell it was asked.
class FixedStorage final : public CorvaxDownloadStorageProtocol {
 public:
  // Puts every argument into the result, so a test sees exactly what the mediator passed on.
  std::string sourceFilePath(std::shared_ptr<CorvaxAppInfo>, const std::string& resId,
                             const std::string& storageName, int32_t version,
                             const std::string& url) override {
    // For example ("skin", "name", 12, "u") gives "src:skin:name:12:u".
    return "src:" + resId + ":" + storageName + ":" + std::to_string(version) + ":" + url;
  }
  std::string encryptedFilePath(std::shared_ptr<CorvaxAppInfo>, const std::string& resId,
                                const std::string&, int32_t, const std::string&) override {
    return "enc:" + resId;
  }
  std::string unzipDirectoryPath(std::shared_ptr<CorvaxAppInfo>, const std::string& resId,
                                 const std::string&, int32_t, const std::string&) override {
    return "dir:" + resId;
  }
  std::string diffFilePath(std::shared_ptr<CorvaxAppInfo>, const std::string& resId,
                           const std::string&, int32_t, const std::string&) override {
    return "diff:" + resId;
  }
};

// With nullptr as the service, the mediator builds every path itself.
TEST(CorvaxDownloadStorageMediatorTest, BuiltInLayout) {
  TempDir root;
  CorvaxDownloadStorageMediator mediator(nullptr, root.path());
  // The hub expected for app id a1, the app target and env test.
  const std::string hub = root.path() + "/corvax/a1/app/test";
  const std::string url = "https://cdn.example/res/skin.zip";

  EXPECT_EQ(mediator.hubDirectory(appInfo()), hub);
  // hubDirectory both returns the path and creates the directory on disk.
  EXPECT_TRUE(std::filesystem::is_directory(hub));
  EXPECT_FALSE(mediator.hasCustomStorage());

  // Asking for a file path also creates the version's empty unpack directory.
  EXPECT_EQ(mediator.sourceFilePath(appInfo(), "skin", "", 12, url), hub + "/skin_12.zip");
  EXPECT_TRUE(std::filesystem::is_directory(hub + "/skin_12"));
  // Only the directory is made; the zip file itself is never written.
  EXPECT_FALSE(exists(hub + "/skin_12.zip"));

  EXPECT_EQ(mediator.encryptedFilePath(appInfo(), "skin", "", 12, url), hub + "/skin_12.resc");
  // uncompressedFilePath takes no storage name or URL but follows the same id_version naming.
  EXPECT_EQ(mediator.uncompressedFilePath(appInfo(), "skin", 12), hub + "/skin_12.comp");
  EXPECT_EQ(mediator.diffFilePath(appInfo(), "skin", "", 12, url), hub + "/skin_12.diff");
  EXPECT_EQ(mediator.unzipDirectoryPath(appInfo(), "skin", "", 12, url), hub + "/skin_12");
  // The unpack directory request alone creates only the hub directory.
  EXPECT_EQ(mediator.unzipDirectoryPath(appInfo(), "skin", "", 13, url), hub + "/skin_13");
  // Version 13 never had sourceFilePath called, so no skin_13 directory exists.
  EXPECT_FALSE(exists(hub + "/skin_13"));

  // Negative versions are printed as they are, minus sign included.
  EXPECT_EQ(mediator.sourceFilePath(appInfo(), "skin", "", -3, url), hub + "/skin_-3.zip");
  EXPECT_EQ(mediator.hubDirectory(appInfo(CorvaxTargetCommon)),
            root.path() + "/corvax/a1/common/test");
}

// An empty root falls back to HOME, or to "." when HOME is unset or empty. The test reads HOME
// itself to know which case applies.
TEST(CorvaxDownloadStorageMediatorTest, EmptyRootMeansHome) {
  const char* home = std::getenv("HOME");
  CorvaxDownloadStorageMediator mediator(nullptr, "");
  if (home != nullptr && *home != '\0') {
    EXPECT_EQ(mediator.rootDirectory(), home);
  } else {
    EXPECT_EQ(mediator.rootDirectory(), ".");
  }
}

// The extension is taken from the text after the URL's last dot.
TEST(CorvaxDownloadStorageMediatorTest, ExtensionsThatWouldBePathsAreDropped) {
  TempDir root;
  CorvaxDownloadStorageMediator mediator(nullptr, root.path());
  // Both cases below build their paths in this hub.
  const std::string hub = root.path() + "/corvax/a1/app/test";
  // The last dot lies before the last slash: the "extension" is a path.
  EXPECT_EQ(mediator.sourceFilePath(appInfo(), "skin", "", 1, "http://h.example/../../x"),
            hub + "/skin_1.");
  // Case is kept, so ".ZIP" stays upper case.
  EXPECT_EQ(mediator.sourceFilePath(appInfo(), "skin", "", 1, "http://host/file.ZIP"),
            hub + "/skin_1.ZIP");
}

// Empty ids, "..", slashes, backslashes and newlines each get an empty path from all three methods
// checked.
TEST(CorvaxDownloadStorageMediatorTest, ResourceIdsThatCouldLeaveTheHubGetNoPath) {
  TempDir root;
  CorvaxDownloadStorageMediator mediator(nullptr, root.path());
  for (const std::string& id : std::vector<std::string>{"", "..", "../up", "a/b", "a\\b", "a\nb"}) {
    // SCOPED_TRACE labels any failure with the id that caused it.
    SCOPED_TRACE(id);
    EXPECT_EQ(mediator.sourceFilePath(appInfo(), id, "", 1, "http://h/x.zip"), "");
    EXPECT_EQ(mediator.unzipDirectoryPath(appInfo(), id, "", 1, "http://h/x.zip"), "");
    EXPECT_EQ(mediator.uncompressedFilePath(appInfo(), id, 1), "");
  }
  // Confirms that the "../up" and "a/b" cases created nothing beside or below the hub.
  EXPECT_FALSE(exists(root.path() + "/corvax/a1/app/up_1"));
  EXPECT_FALSE(exists(root.path() + "/corvax/a1/app/test/a"));
}

// With a service injected, four of the paths come from it unchanged.
TEST(CorvaxDownloadStorageMediatorTest, InjectedServiceDecidesAndNothingIsCreated) {
  TempDir root;
  CorvaxDownloadStorageMediator mediator(std::make_shared<FixedStorage>(), root.path());
  EXPECT_TRUE(mediator.hasCustomStorage());
  EXPECT_EQ(mediator.sourceFilePath(appInfo(), "skin", "name", 12, "u"), "src:skin:name:12:u");
  EXPECT_EQ(mediator.encryptedFilePath(appInfo(), "skin", "", 12, "u"), "enc:skin");
  EXPECT_EQ(mediator.unzipDirectoryPath(appInfo(), "skin", "", 12, "u"), "dir:skin");
  EXPECT_EQ(mediator.diffFilePath(appInfo(), "skin", "", 12, "u"), "diff:skin");
  // No corvax directory exists under root, so the mediator touched no disk for the injected paths.
  EXPECT_FALSE(exists(root.path() + "/corvax"));
  // The uncompressed file keeps the built-in layout.
  EXPECT_EQ(mediator.uncompressedFilePath(appInfo(), "skin", 12),
            root.path() + "/corvax/a1/app/test/skin_12.comp");
}

}  // namespace
