/*
 * Drives the installer's window on a virtual X display and checks its size, place, shape, drawing
 * and pointer handling through screen pixels and the installer's log. One XvfbSession at 96 DPI
 * serves the whole suite and must exist before SetUp builds each test's InstallerSession on it.
 * Launch records the window's geometry, and clicks and pixel reads are given as offsets from it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/setup/support/installer_session.h"

namespace zuv::test {
namespace {

using std::chrono::seconds;

class WindowTest : public ::testing::Test {
 protected:
  // All tests share one display, so it is started once here rather than in SetUp.
  static void SetUpTestSuite() {
    xvfb_ = new XvfbSession();
    ASSERT_TRUE(xvfb_->Start(96));
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override { session_ = std::make_unique<InstallerSession>(*xvfb_); }

  // Starts the installer and waits until its window is up and painted.
  void Launch(const std::vector<std::string>& args = {}) {
    ASSERT_TRUE(session_->Start(args));
    ASSERT_TRUE(session_->WaitForWindow(&window_, seconds(60))) << LogText();
    geometry_ = session_->WindowGeometry(window_);
    // The window can be mapped before it is drawn. Launch therefore also waits for the install
    // button's colour before any test reads pixels or clicks.
    ASSERT_TRUE(WaitFor([&] { return Painted(); }, seconds(30)));
  }

  bool Painted() const {
    // The install button's blue, full or faded.
    std::string pixel = session_->Pixel(geometry_.x + 280, geometry_.y + 300);
    return pixel == kButtonBlue || pixel == kFadedButtonBlue;
  }

  std::string LogText() const {
    std::string text;
    for (const std::string& line : session_->LogLines()) text += line + "\n";
    return text;
  }

  // Counts whole-line matches, not prefixes, so a line counts only when it is exactly the given
  // text.
  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : session_->LogLines()) n += l == line ? 1 : 0;
    return n;
  }

  void TearDown() override { session_.reset(); }

  void Click(int x, int y) {
    // Offsets become screen coordinates through the geometry taken at launch. After the window
    // moves, these clicks still aim at its old place.
    session_->Xdo({"mousemove", std::to_string(geometry_.x + x), std::to_string(geometry_.y + y),
                   "click", "1"});
  }

  static constexpr const char* kButtonBlue = "78,110,242";
  static constexpr const char* kFadedButtonBlue = "173,188,248";

  static XvfbSession* xvfb_;
  std::unique_ptr<InstallerSession> session_;
  std::string window_;
  Geometry geometry_;
};

XvfbSession* WindowTest::xvfb_ = nullptr;

TEST_F(WindowTest, OpensBorderlessAndCentredAt640By460) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  EXPECT_EQ(geometry_.width, 640);
  EXPECT_EQ(geometry_.height, 460);
  // Centred on the 1600 by 1200 screen: x = (1600 - 640) / 2 = 480, and y = (1200 - 460) / 2 =
  // 370.
  EXPECT_EQ(geometry_.x, (1600 - 640) / 2);
  EXPECT_EQ(geometry_.y, (1200 - 460) / 2);
  std::string hints;
  test::Run({"xprop", "-id", window_, "_MOTIF_WM_HINTS"}, {{"DISPLAY", xvfb_->display()}}, &hints);
  // Decorations flag set and no decorations asked for.
  EXPECT_NE(hints.find("= 0x2, 0x0"), std::string::npos) << hints;
  // Rounded corners: the corner pixel is outside the window's shape.
  EXPECT_EQ(session_->Pixel(geometry_.x, geometry_.y), "0,0,0");
  EXPECT_EQ(session_->Pixel(geometry_.x + 320, geometry_.y + 2), "255,255,255");
  EXPECT_TRUE(session_->Screenshot("window.png"));
}

TEST_F(WindowTest, CustomOptionButtonShowsThePathField) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  // Where the path field will appear, the background shows through at first.
  std::string before = session_->Pixel(geometry_.x + 165, geometry_.y + 364);
  EXPECT_NE(before, "255,255,255");
  // 320,436 is on the custom option near the window's bottom edge. The pixel is checked only after
  // the log confirms that the field was shown.
  Click(320, 436);
  ASSERT_TRUE(session_->WaitForLog("m_pPathInput visible", seconds(30)));
  EXPECT_TRUE(session_->LogHas("OnCustomOptionBtnClick"));
  EXPECT_TRUE(WaitFor(
      [&] { return session_->Pixel(geometry_.x + 165, geometry_.y + 364) == "255,255,255"; },
      seconds(30)));
  EXPECT_TRUE(session_->Screenshot("window-path-field.png"));
}

TEST_F(WindowTest, CaptionDragsButNeverMaximises) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  // Two clicks 80 ms apart make a double click on the caption. The window must keep its size once
  // the double-click message is logged.
  session_->Xdo({"mousemove", std::to_string(geometry_.x + 100), std::to_string(geometry_.y + 20),
                 "click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(session_->WaitForLog("WM_NCLBUTTONDBLCLK", seconds(30)));
  Geometry after = session_->WindowGeometry(window_);
  EXPECT_EQ(after.width, 640);
  EXPECT_EQ(after.height, 460);

  int x = geometry_.x + 300;
  int y = geometry_.y + 30;
  // The drag moves in two steps, to 30,20 and then to 70,50 from the press. The window must end
  // exactly 70,50 from its start, so it follows the pointer.
  session_->Xdo({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1", "mousemove",
                 std::to_string(x + 30), std::to_string(y + 20), "mousemove",
                 std::to_string(x + 70), std::to_string(y + 50), "mouseup", "1"});
  EXPECT_TRUE(WaitFor(
      [&] {
        Geometry moved = session_->WindowGeometry(window_);
        return moved.x == geometry_.x + 70 && moved.y == geometry_.y + 50;
      },
      seconds(30)));
  // A press on the close button's area of the title bar is no drag.
  EXPECT_EQ(session_->WindowGeometry(window_).width, 640);
}

TEST_F(WindowTest, CloseButtonEndsWithZeroAndKeepsStaging) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  Click(620, 20);
  EXPECT_EQ(session_->WaitExit(seconds(60)), 0);
  // Closing before an install leaves the extracted files in place, and the cleanup's log line
  // never appears.
  EXPECT_TRUE(Exists(session_->staging() + "/main.xml"));
  EXPECT_TRUE(Exists(session_->staging() + "/mini_installer.exe"));
  EXPECT_FALSE(session_->LogHas("DeleteAllFilesInDirectory end"));
}

TEST_F(WindowTest, UpdateOnAProtectedFolderShowsTheRefusalInstead) {
  // The installer reads its registry from files under the session's home. The value is written
  // before Launch so that start-up finds the protected path.
  WriteFile(session_->home() +
                "/.config/ZuvRegistry/HKEY_CURRENT_USER/SOFTWARE/Zuv.marlet/ZuvInstallPath",
            "/usr/zuv.marlet");
  ASSERT_NO_FATAL_FAILURE(Launch({"update"}));
  ASSERT_TRUE(session_->WaitForLog("m_pPathInput visible", seconds(30)));
  for (const char* line :
       {"Command line arguments: update", "Argument 1: update",
        "GetInstallPathFromRegistry path: /usr/zuv.marlet", "Install path: /usr/zuv.marlet",
        "No permission to install.", "m_pPathInputContainer visible"}) {
    EXPECT_TRUE(session_->LogHas(line)) << line;
  }
  // The install button is drawn faded and answers no click: the later click
  // on the custom option is logged, the check before it did not run again.
  EXPECT_TRUE(WaitFor(
      [&] { return session_->Pixel(geometry_.x + 280, geometry_.y + 300) == kFadedButtonBlue; },
      seconds(30)));
  EXPECT_TRUE(session_->Screenshot("window-refused.png"));
  // A click on the faded install button. If the button answered, the permission check would log
  // its refusal a second time.
  Click(320, 299);
  // The refusal text pushes the custom option to the bottom edge.
  Click(320, 452);
  ASSERT_TRUE(session_->WaitForLog("OnCustomOptionBtnClick", seconds(30)));
  // Exactly one refusal: the one from start-up, and none from the click on the install button.
  EXPECT_EQ(Count("No permission to install."), 1);
  EXPECT_FALSE(session_->LogHas("Install directory already exists"));
  EXPECT_FALSE(session_->LogHas("Failed to create install directory"));
}

}  // namespace
}  // namespace zuv::test
