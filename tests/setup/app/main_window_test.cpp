/*
 * Drives MainWindow on the real skin, which is extracted from resource 106 into a temporary
 * folder, with HOME pointed at a fresh temporary folder and the XDG variables cleared. Each test
 * calls Open, which does four things in order: it loads the skin, sets the DPI, swaps in a
 * free-space source backed by the fixture's fields, and then runs SetupControls followed by
 * Layout. The tests check control placement, how the install folder is proposed, and how it is
 * checked against protected paths, links and free space. They also cover progress messages, hit
 * testing, and a skin that lacks some controls. LogCapture collects the window's log lines so
 * tests can compare them exactly or search them.
 */
#include "setup/app/main_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "setup/app/startup.h"
#include "setup/platform/file_system.h"
#include "setup/skin/progress.h"
#include "tests/setup/support/test_support.h"

namespace zuv {
namespace {

using test::LogCapture;
using test::TempDir;

// One gibibyte, 2^30 bytes. The disk-space test expects anything below it refused and exactly this
// much accepted.
constexpr std::uint64_t kGiB = 1073741824ULL;

// A window on the real skin, without a host window, in a home of its own.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both the registry files under .config and the default install folder are derived from HOME,
    // so each test gets its own and none touches the real user's.
    setenv("HOME", home_.path().c_str(), 1);
    // Cleared so paths fall back to HOME; the install-folder test sets XDG_DATA_HOME again per
    // case.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    // Places the skin where SetResourcePath in Open points the window; without it LoadSkin has
    // nothing to load.
    ASSERT_TRUE(ExtractResource(106, resources_ / "main.xml"));
  }

  // May be called several times in one test; each call replaces the window, so per-case loops
  // start from a freshly built one.
  void Open(double dpi = 96) {
    skin::WindowImplBase::SetResourcePath(resources_.path());
    window_ = std::make_unique<MainWindow>(false);
    ASSERT_TRUE(window_->LoadSkin()) << window_->skin_error();
    window_->SetDpi(dpi, dpi);
    // The lambda reads disk_measurable_ and free_bytes_ when it is called, not when it is built,
    // so a test may change them after Open. Every root it is asked about is recorded in roots_.
    window_->SetFreeSpaceSource([this](const std::string& root, std::uint64_t* bytes) {
      roots_.push_back(root);
      if (!disk_measurable_) return false;
      *bytes = free_bytes_;
      return true;
    });
    // SetupControls must come before Layout, which places the controls at the DPI set above.
    window_->SetupControls();
    window_->Layout();
  }

  skin::Control* Find(const std::string& name) { return window_->FindControl(name); }

  // The registry is kept as files under HOME/.config/ZuvRegistry, one file per value, with folders
  // mirroring the key path.
  void WriteRegistryPath(const std::string& value) {
    test::WriteFile(
        home_ / ".config/ZuvRegistry/HKEY_CURRENT_USER/SOFTWARE/Zuv.marlet/ZuvInstallPath", value);
  }

  TempDir home_;
  TempDir resources_;
  std::unique_ptr<MainWindow> window_;
  std::vector<std::string> roots_;
  bool disk_measurable_ = true;
  // 100 GiB by default, far above the limit, so only tests that lower it see a refusal for space.
  std::uint64_t free_bytes_ = 100 * kGiB;
};

struct Placement {
  const char* name;
  skin::Rect rect;
};

// Compares each named control's rect exactly and prints the actual one on failure. ASSERT_NE
// returns from this helper only, so a missing control ends the check but not the test.
void ExpectPlacements(MainWindow* window, const std::vector<Placement>& placements) {
  for (const Placement& p : placements) {
    skin::Control* control = window->FindControl(p.name);
    ASSERT_NE(control, nullptr) << p.name;
    const skin::Rect& r = control->pos();
    EXPECT_EQ(r, p.rect) << p.name << " is at " << r.left << "," << r.top << "," << r.right << ","
                         << r.bottom;
  }
}

// At 96 DPI the client area is 640 by 460, and the title bar is 40 pixels high. minbtn and
// closebtn are 40-pixel squares at the bar's right end.
TEST_F(MainWindowTest, LayoutAt96Dpi) {
  Open(96);
  EXPECT_EQ(window_->client_width(), 640);
  EXPECT_EQ(window_->client_height(), 460);
  ExpectPlacements(window_.get(), {
                                      {"titleBarLayout", {0, 0, 640, 40}},
                                      {"minbtn", {560, 0, 600, 40}},
                                      {"closebtn", {600, 0, 640, 40}},
                                      {"topBlank", {0, 40, 640, 90}},
                                      {"appIcon", {256, 90, 384, 218}},
                                      {"appName", {0, 231, 640, 247}},
                                      {"installBtnLayout", {0, 279, 640, 319}},
                                      {"installbtn", {268, 283, 372, 315}},
                                      {"pathInputLayout", {0, 348, 640, 380}},
                                      {"optionBlank", {0, 380, 640, 428}},
                                      {"customoptionbtn", {282, 428, 358, 444}},
                                  });
}

// 144 DPI is 1.5 times 96, so the client area grows from 640 by 460 to 960 by 690 and the title
// bar from 40 to 60. Not every offset is a plain multiple: pathInputLayout stays 32 pixels high.
TEST_F(MainWindowTest, LayoutAt144Dpi) {
  Open(144);
  EXPECT_EQ(window_->client_width(), 960);
  EXPECT_EQ(window_->client_height(), 690);
  ExpectPlacements(window_.get(), {
                                      {"titleBarLayout", {0, 0, 960, 60}},
                                      {"minbtn", {840, 0, 900, 60}},
                                      {"closebtn", {900, 0, 960, 60}},
                                      {"topBlank", {0, 60, 960, 135}},
                                      {"appIcon", {384, 135, 576, 327}},
                                      {"appName", {0, 346, 960, 370}},
                                      {"installBtnLayout", {0, 418, 960, 478}},
                                      {"installbtn", {402, 424, 558, 472}},
                                      {"pathInputLayout", {0, 521, 960, 553}},
                                      {"customoptionbtn", {423, 625, 537, 649}},
                                  });
  EXPECT_EQ(window_->resources().Font(1).size_px, 21);
  EXPECT_TRUE(window_->resources().Font(1).bold);
  EXPECT_EQ(window_->resources().Font(2).size_px, 18);
}

TEST_F(MainWindowTest, ShowingThePathFieldMakesRoomForTheMessage) {
  Open();
  // Runs first so the field has a path to show.
  window_->ProposeInstallFolder();
  LogCapture log;
  window_->ShowPathField();
  // The capture covers only ShowPathField, so just its two lines count, in this order.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"m_pPathInputContainer visible", "m_pPathInput visible"}));
  window_->Layout();
  // The blank below the field shrinks from its laid-out 48 pixels (380 to 428) to 35.
  EXPECT_EQ(Find("optionBlank")->fixed_height(), 35);
  EXPECT_TRUE(Find("pathInputContainer")->visible());
  EXPECT_EQ(Find("pathinput")->text(), window_->install_path());
  // The 320-pixel container is centred in the 640-pixel client area, from x 160 to 480, on
  // pathInputLayout's row.
  ExpectPlacements(window_.get(), {{"pathInputContainer", {160, 348, 480, 380}},
                                   {"pathinput", {168, 348, 448, 380}},
                                   {"fileselectbtn", {452, 352, 476, 376}}});
}

// With no usable registry value, the folder is XDG_DATA_HOME, or HOME/.local/share when that is
// unset, plus zuv.marlet/Application. A stored value shorter than 260 characters is used as it
// stands.
TEST_F(MainWindowTest, InstallFolderComesFromRegistryOrLocalAppData) {
  struct Case {
    const char* registry;  // null: no value
    const char* xdg_data;  // null: unset
    std::string expected;
  };
  const std::string home = home_.path();
  const std::string long_value(260, 'a');
  // The percent case checks that the value is kept literally. The 260-character case falls back to
  // the default.
  const Case cases[] = {
      {nullptr, nullptr, home + "/.local/share/zuv.marlet/Application"},
      {nullptr, "/srv/data", "/srv/data/zuv.marlet/Application"},
      {"/srv/apps/100%zuv", nullptr, "/srv/apps/100%zuv"},
      {long_value.c_str(), nullptr, home + "/.local/share/zuv.marlet/Application"},
  };
  for (const Case& c : cases) {
    // Drops the previous case's registry value so cases do not leak into one another.
    test::RemoveTree(home_ / ".config");
    if (c.registry != nullptr) WriteRegistryPath(c.registry);
    if (c.xdg_data != nullptr) {
      setenv("XDG_DATA_HOME", c.xdg_data, 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    Open();
    LogCapture log;
    window_->ProposeInstallFolder();
    EXPECT_EQ(window_->install_path(), c.expected);
    // The log names the value taken from the registry, or nothing; a 260-character value is logged
    // as empty, as if none were stored.
    std::string from_registry =
        c.registry != nullptr && std::string(c.registry).size() < 260 ? c.registry : "";
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"GetInstallPathFromRegistry path: " + from_registry,
                                        "Install path: " + c.expected}));
  }
}

// A picked folder gets zuv.marlet appended and is shown in the path field. Picking / gives
// /zuv.marlet with a single slash.
TEST_F(MainWindowTest, PickedFolderGetsTheProductFolderAppended) {
  Open();
  window_->OnFolderPicked("/data/Apps");
  EXPECT_EQ(window_->install_path(), "/data/Apps/zuv.marlet");
  EXPECT_EQ(Find("pathinput")->text(), "/data/Apps/zuv.marlet");
  window_->OnFolderPicked("/");
  EXPECT_EQ(window_->install_path(), "/zuv.marlet");
}

TEST_F(MainWindowTest, ProtectedFoldersAreRefusedWhateverTheCase) {
  struct Case {
    const char* path;
    bool refused;
  };
  // Windows-style folders are refused in any letter case, and even with characters following, as
  // PROGRAM FILESX shows. POSIX folders match on whole components, so /usrdata passes while /usr,
  // /opt and their subfolders do not. Paths are judged after .. and doubled slashes are resolved.
  const Case cases[] = {
      {"C:\\Program Files\\zuv.marlet", true},
      {"c:\\program files (x86)\\zuv.marlet", true},
      {"C:\\PROGRAM FILESX\\zuv.marlet", true},
      {"/usr/local/zuv.marlet", true},
      {"/USR/zuv.marlet", true},
      {"/opt", true},
      {"/home/me/../../opt/zuv.marlet", true},
      {"//usr//share/zuv.marlet", true},
      {"/usrdata/zuv.marlet", false},
      {"/home/me/zuv.marlet", false},
      // A drive path is absolute only where the host has drives.
      {"D:\\Apps\\zuv.marlet", platform::kPathSeparator == '/'},
      // Relative paths depend on where the installer was started.
      {"zuv.marlet", true},
      {"./apps/zuv.marlet", true},
      {"", true},
      // Control characters have no place in a folder name.
      {"/home/me/zuv\n.marlet", true},
      {"/home/me/zuv\t.marlet", true},
      {"/home/me/zuv\x7F.marlet", true},
  };
  for (const Case& c : cases) {
    Open();
    window_->set_install_path(c.path);
    LogCapture log;
    // Every refusal logs the same line, shows infoLabel with the message in the colour checked
    // below, and disables installbtn. An accepted path leaves the label hidden and the button
    // enabled.
    EXPECT_EQ(window_->CheckInstallFolder(), !c.refused) << c.path;
    skin::Control* info = Find("infoLabel");
    EXPECT_EQ(log.Has("No permission to install."), c.refused) << c.path;
    EXPECT_EQ(info->visible(), c.refused) << c.path;
    EXPECT_EQ(Find("installbtn")->enabled(), !c.refused) << c.path;
    if (c.refused) {
      EXPECT_EQ(info->text(), "您选择的文件夹没有权限写入,请更换安装路径!");
      EXPECT_EQ(info->text_color(), 0xFFFF0000u);
    }
  }
}

// The real location counts: a link on the part of the path that exists may
// lead into a protected folder, or out of one.
TEST_F(MainWindowTest, ProtectedFolderIsJudgedWhereLinksLead) {
  // into-usr points at /usr, into-home at the test's home, and chained at into-usr. Reaching /usr
  // through chained therefore takes two links.
  ASSERT_EQ(symlink("/usr", (home_ / "into-usr").c_str()), 0);
  ASSERT_EQ(symlink(home_.path().c_str(), (home_ / "into-home").c_str()), 0);
  ASSERT_EQ(symlink((home_ / "into-usr").c_str(), (home_ / "chained").c_str()), 0);
  struct Case {
    std::string path;
    bool refused;
  };
  // The into-usr/local/new case is refused though its last parts do not exist. The plain case
  // names only missing folders, whose nearest existing ancestor is the unprotected home.
  const Case cases[] = {
      {home_ / "into-usr/zuv.marlet", true},    {home_ / "into-usr/local/new/zuv.marlet", true},
      {home_ / "chained/zuv.marlet", true},     {home_ / "into-home/apps/zuv.marlet", false},
      {home_ / "plain/apps/zuv.marlet", false},
  };
  for (const Case& c : cases) {
    Open();
    window_->set_install_path(c.path);
    LogCapture log;
    EXPECT_EQ(window_->CheckInstallFolder(), !c.refused) << c.path;
    EXPECT_EQ(log.Has("No permission to install."), c.refused) << c.path;
  }
}

TEST_F(MainWindowTest, LessThanOneGibibyteFreeIsRefused) {
  struct Case {
    std::uint64_t free_bytes;
    bool refused;
  };
  // kGiB passes and kGiB - 1 fails, so the limit is inclusive; zero free bytes is refused like any
  // other shortage.
  const Case cases[] = {{943718400ULL, true}, {kGiB - 1, true}, {kGiB, false}, {0, true}};
  for (const Case& c : cases) {
    Open();
    // Set after Open; the free-space lambda reads the field at call time, so it sees this value.
    free_bytes_ = c.free_bytes;
    window_->set_install_path(home_ / "apps/zuv.marlet");
    LogCapture log;
    EXPECT_EQ(window_->CheckInstallFolder(), !c.refused) << c.free_bytes;
    // The logged path is the install path itself, while the root handed to the free-space source
    // is the nearest existing folder, checked after the loop.
    EXPECT_TRUE(log.Has("checkDiskSpace path: " + home_ / "apps/zuv.marlet"));
    EXPECT_TRUE(log.Has("freeBytesAvailable: " + std::to_string(c.free_bytes)));
    EXPECT_EQ(log.Has("Disk space is less than 1G."), c.refused);
    if (c.refused) {
      EXPECT_EQ(Find("infoLabel")->text(), "当前磁盘空间目录不足1G,请更换安装路径!");
    }
  }
  // The free space was asked of the nearest folder that exists.
  EXPECT_EQ(roots_.back(), home_.path());
}

// When the free-space source reports failure, the check passes and logs no shortage.
TEST_F(MainWindowTest, UnmeasurableDiskPasses) {
  Open();
  disk_measurable_ = false;
  window_->set_install_path(home_ / "zuv.marlet");
  LogCapture log;
  EXPECT_TRUE(window_->CheckInstallFolder());
  EXPECT_FALSE(log.Has("Disk space is less than 1G."));
}

// After a refusal, picking an acceptable folder hides and empties infoLabel but leaves installbtn
// disabled, even though CheckInstallFolder now passes.
TEST_F(MainWindowTest, RefusalDisablesInstallButtonForGood) {
  Open();
  window_->set_install_path("/usr/zuv.marlet");
  EXPECT_FALSE(window_->CheckInstallFolder());
  window_->OnFolderPicked(home_.path());
  EXPECT_EQ(window_->install_path(), home_ / "zuv.marlet");
  EXPECT_FALSE(Find("infoLabel")->visible());
  EXPECT_EQ(Find("infoLabel")->text(), "");
  EXPECT_FALSE(Find("installbtn")->enabled());
  // A disabled button sends no click, so nothing starts.
  EXPECT_TRUE(window_->CheckInstallFolder());
}

TEST_F(MainWindowTest, ProgressMessageMovesBarAndText) {
  Open();
  // A progress message with value 42 sets both the bar and the text. Any other message id is left
  // unhandled, and the call returns false.
  EXPECT_TRUE(window_->HandleCustomMessage(kProgressMessage, 42));
  EXPECT_EQ(dynamic_cast<skin::Progress*>(Find("installProgress"))->value(), 42);
  EXPECT_EQ(Find("progressText")->text(), "42%");
  EXPECT_FALSE(window_->HandleCustomMessage(0x0400 + 7, 0));
}

// The caption is the 40-pixel title strip left of minbtn, which starts at x 560. So (559,39) is
// still caption, while (565,20) on minbtn, (620,20) on closebtn and (10,40) just below the strip
// are client.
TEST_F(MainWindowTest, CaptionIsTheTopStripOutsideTheButtons) {
  Open();
  struct Case {
    int x, y;
    skin::HitArea area;
  };
  const Case cases[] = {{10, 5, skin::HitArea::kCaption},  {559, 39, skin::HitArea::kCaption},
                        {565, 20, skin::HitArea::kClient}, {620, 20, skin::HitArea::kClient},
                        {10, 40, skin::HitArea::kClient},  {300, 200, skin::HitArea::kClient}};
  for (const Case& c : cases)
    EXPECT_EQ(window_->OnNcHitTest(c.x, c.y), c.area) << c.x << "," << c.y;
}

TEST_F(MainWindowTest, MissingControlsAreSkipped) {
  // The skin without its buttons, progress bar and path field.
  std::string skin = test::ReadFile(resources_ / "main.xml");
  for (const char* name : {"closebtn", "installbtn", "installProgress", "pathInputContainer",
                           "infoLabel", "progressText"}) {
    // The replaced length covers the six characters of name=", the name and the closing quote, for
    // example 15 for closebtn. Each control's name becomes gone.
    size_t at = skin.find(std::string("name=\"") + name + "\"");
    ASSERT_NE(at, std::string::npos) << name;
    skin.replace(at, 6 + std::string(name).size() + 1, "name=\"gone\"");
  }
  test::WriteFile(resources_ / "main.xml", skin);
  // Every call below would touch a removed control, and none may fail. The protected path is still
  // refused, and no install folder is created. With closebtn gone, the hit test at (10,5) reports
  // client instead of caption.
  Open();
  window_->ProposeInstallFolder();
  window_->ShowPathField();
  window_->set_install_path("/usr/zuv.marlet");
  EXPECT_FALSE(window_->CheckInstallFolder());
  window_->set_install_path(home_ / "apps/zuv.marlet");
  window_->StartInstallation();
  EXPECT_FALSE(test::Exists(home_ / "apps"));
  EXPECT_TRUE(window_->HandleCustomMessage(kProgressMessage, 5));
  EXPECT_EQ(window_->OnNcHitTest(10, 5), skin::HitArea::kClient);
}

}  // namespace
}  // namespace zuv
