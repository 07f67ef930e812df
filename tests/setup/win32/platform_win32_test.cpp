// The installer's Win32 platform layer on its own, under Wine: what a path
// is, links never written or deleted through, devices refused, and how paths
// are judged and resolved before the installer trusts them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "setup/platform/file_system.h"
#include "tests/setup/win32/installer_session_win32.h"

namespace zuv::platform {
namespace {

using wintest::Narrow;
using wintest::NewTempFolder;

// Each test works in a fresh folder under the system's temporary folder. Paths are joined with
// backslashes and passed to the platform layer as narrow std::string values.
class WindowsPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = Narrow(NewTempFolder(L"zuv-platform")); }

  std::string At(const std::string& name) const { return dir_ + "\\" + name; }

  // Writes through OpenFileForWriting, the code under test, so every write in these tests checks
  // it too. A failed ASSERT here returns only from this helper, and the comparison that follows
  // then fails the test.
  static void Write(const std::string& path, const std::string& text) {
    std::FILE* file = OpenFileForWriting(path);
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    ASSERT_EQ(std::fclose(file), 0);
  }

  // Reads with _wfopen instead of the platform layer, so what is read back does not depend on the
  // code being tested. A file that cannot be opened reads as "<missing>", which no test writes, so
  // a failed comparison shows it.
  static std::string Read(const std::string& path) {
    std::FILE* file = _wfopen(wintest::Widen(path).c_str(), L"rb");
    if (file == nullptr) return "<missing>";
    std::string text;
    char buffer[256];
    // Reads 256 bytes at a time until fread returns 0. A 600-byte file takes reads of 256, 256 and
    // 88 bytes, and a fourth read returns 0.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) {
      text.append(buffer, got);
    }
    std::fclose(file);
    return text;
  }

  // A symbolic link, or why the system cannot make one. Checked after the
  // call: some systems answer success and make nothing.
  static bool MakeLink(const std::string& link, const std::string& target, bool folder,
                       std::string* why) {
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                        0x2 /* SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE */;
    const std::wstring wide = wintest::Widen(link);
    if (!CreateSymbolicLinkW(wide.c_str(), wintest::Widen(target).c_str(), flags)) {
      *why = "CreateSymbolicLinkW failed with " + std::to_string(GetLastError());
      return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      *why = "CreateSymbolicLinkW answered success but made no link";
      return false;
    }
    return true;
  }

  std::string dir_;
};

TEST_F(WindowsPlatformTest, PathsAreToldApartAndDevicesAreNoFilesToWrite) {
  ASSERT_EQ(CreateFolder(At("folder")), kErrorSuccess);
  Write(At("file"), "content");
  EXPECT_EQ(InspectPath(At("folder")), PathKind::kFolder);
  EXPECT_EQ(InspectPath(At("file")), PathKind::kFile);
  EXPECT_EQ(InspectPath(At("missing")), PathKind::kMissing);
  // An empty path counts as missing, not as an error.
  EXPECT_EQ(InspectPath(""), PathKind::kMissing);
  EXPECT_EQ(Read(At("file")), "content");
  // Written again from the start, not appended to.
  Write(At("file"), "new");
  EXPECT_EQ(Read(At("file")), "new");
  EXPECT_FALSE(RemoveLink(At("file")));  // no link: nothing is removed
  EXPECT_FALSE(RemoveLink(At("folder")));
  EXPECT_EQ(Read(At("file")), "new");
  EXPECT_EQ(InspectPath(At("folder")), PathKind::kFolder);
  // A device name is refused instead of being opened as a file.
  EXPECT_EQ(OpenFileForWriting("NUL"), nullptr);
  // A missing parent folder is not created for the file; the open just fails.
  EXPECT_EQ(OpenFileForWriting(At("missing\\file")), nullptr);
}

TEST_F(WindowsPlatformTest, LinksAreReplacedOrRemovedNeverFollowed) {
  const std::string outside = Narrow(NewTempFolder(L"zuv-outside"));
  Write(outside + "\\kept", "outside");
  std::string why;
  // Both links must exist before any check. Otherwise the test is skipped with the reason from
  // whichever MakeLink failed first.
  if (!MakeLink(At("file-link"), outside + "\\kept", false, &why) ||
      !MakeLink(At("folder-link"), outside, true, &why)) {
    GTEST_SKIP() << "this system makes no symbolic links: " << why;
  }
  EXPECT_EQ(InspectPath(At("file-link")), PathKind::kLink);
  EXPECT_EQ(InspectPath(At("folder-link")), PathKind::kLink);
  std::vector<FolderEntry> entries;
  // Listing through a folder link is refused, so nothing outside the test folder is enumerated.
  EXPECT_FALSE(ListFolder(At("folder-link"), &entries));

  // Writing over a file link writes a file of its own in the link's place.
  Write(At("file-link"), "installed");
  EXPECT_EQ(InspectPath(At("file-link")), PathKind::kFile);
  EXPECT_EQ(Read(At("file-link")), "installed");
  EXPECT_EQ(Read(outside + "\\kept"), "outside");

  ASSERT_TRUE(MakeLink(At("copy-link"), outside + "\\kept", false, &why)) << why;
  // Copying onto a link puts a real file where the link was, and the link's target keeps its own
  // text.
  EXPECT_TRUE(CopyFileReplacing(At("file-link"), At("copy-link")));
  EXPECT_EQ(InspectPath(At("copy-link")), PathKind::kFile);
  EXPECT_EQ(Read(outside + "\\kept"), "outside");

  // Removing a folder link leaves the folder it points to as it was.
  EXPECT_TRUE(DeleteFileAt(At("folder-link")));
  EXPECT_EQ(InspectPath(At("folder-link")), PathKind::kMissing);
  EXPECT_EQ(Read(outside + "\\kept"), "outside");
  ASSERT_TRUE(MakeLink(At("folder-link"), outside, true, &why)) << why;
  EXPECT_TRUE(RemoveLink(At("folder-link")));
  EXPECT_EQ(InspectPath(At("folder-link")), PathKind::kMissing);
  EXPECT_EQ(Read(outside + "\\kept"), "outside");
}

TEST_F(WindowsPlatformTest, OnlyPathsFromADriveOrShareAreAbsolute) {
  struct Case {
    const char* path;
    bool absolute;
  };
  // A drive letter with a separator, or a share with either kind of slash, is absolute. "C:" and
  // "C:folder" depend on the drive's current folder and "\folder" on the current drive, so those
  // are not.
  const Case cases[] = {
      {"C:\\Program Files", true}, {"c:/x", true},       {"\\\\server\\share", true},
      {"//server/share", true},    {"C:", false},        {"C:folder", false},
      {"\\folder", false},         {"folder\\x", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST_F(WindowsPlatformTest, TheExistingPartOfAPathIsResolvedAndTheRestKept) {
  ASSERT_EQ(CreateFolder(At("real")), kErrorSuccess);
  std::string resolved;
  ASSERT_TRUE(ResolveExistingPart(At("real"), &resolved));
  const std::string real = resolved;
  EXPECT_TRUE(IsAbsolutePath(real)) << real;
  EXPECT_EQ(real.rfind("\\\\?\\", 0), std::string::npos) << real;
  ASSERT_TRUE(ResolveExistingPart(At("real\\not\\yet"), &resolved));
  // When the tail of a path does not exist yet, only the existing prefix is resolved. The missing
  // parts are appended as given: real + "\not\yet".
  EXPECT_EQ(resolved, real + "\\not\\yet");
  EXPECT_FALSE(ResolveExistingPart("relative\\path", &resolved));
  EXPECT_FALSE(ResolveExistingPart("", &resolved));

  std::string why;
  if (!MakeLink(At("link"), At("real"), true, &why)) {
    GTEST_SKIP() << "this system makes no symbolic links: " << why;
  }
  // Through a folder link: where the files would really go.
  ASSERT_TRUE(ResolveExistingPart(At("link\\sub"), &resolved));
  // The link's name gives way to the folder it points to, so the result matches the real folder
  // resolved above.
  EXPECT_EQ(resolved, real + "\\sub");
}

}  // namespace
}  // namespace zuv::platform
