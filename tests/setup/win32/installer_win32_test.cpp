// ZuvSetup.exe under Wine: start-up and staging, the window at 96 and 144 DPI,
// folder checks against the real registry, closing, and a whole installation
// with "update". Screenshots go to the test artefacts.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "tests/setup/win32/installer_session_win32.h"

namespace zuv::wintest {
namespace {

using std::chrono::seconds;

const wchar_t kKey[] = L"SOFTWARE\\Zuv.marlet";
const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

class WindowsInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Real pixels here too, whatever DPI the installer runs at.
    SetProcessDPIAware();
    DeleteRegistryKey(kKey);
    TerminateProcessesNamed(L"zuv.marlet.exe");
  }
  void TearDown() override { TerminateProcessesNamed(L"zuv.marlet.exe"); }

  static SIZE WindowSize(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
  }

  // A click as the system would deliver it, at client coordinates.
  static void Click(HWND window, int x, int y) {
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
  }

  // Whether the window sits in the middle of its screen's work area.
  static bool Centered(HWND window) {
    RECT rect = {};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    if (!GetWindowRect(window, &rect) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
      return false;
    }
    const RECT& area = monitor.rcWork;
    return std::abs((rect.left - area.left) - (area.right - rect.right)) <= 1 &&
           std::abs((rect.top - area.top) - (area.bottom - rect.bottom)) <= 1;
  }

  // The window shown centred and drawn, saved with the test artefacts.
  static void ExpectShownAndSaved(HWND window, const std::string& shot) {
    EXPECT_TRUE(WaitFor([&] { return Centered(window); }, seconds(60)));
    std::string why;
    EXPECT_TRUE(SaveScreenshotOf(window, shot, seconds(60), &why)) << shot << ": " << why;
  }

  static std::string Text(const InstallerSession& session) {
    std::string text;
    for (const std::string& line : session.LogLines()) text += line + "\n";
    return text;
  }
};

TEST_F(WindowsInstallerTest, StartsFromItsStagingFolderAndClosesWithCodeZero) {
  InstallerSession session;
  ASSERT_TRUE(session.Start());
  HWND window = session.WaitForWindow(seconds(60));
  ASSERT_NE(window, nullptr) << Text(session);
  // The files came out of the data resources into a hidden folder.
  const DWORD staging = GetFileAttributesW(session.staging().c_str());
  ASSERT_NE(staging, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(staging & FILE_ATTRIBUTE_HIDDEN, 0u);
  for (const wchar_t* name : {L"main.xml", L"background.png", L"mini_installer.exe", L"vantry.dll",
                              L"dsa_pub.pem", L"min_icon.png"}) {
    EXPECT_NE(GetFileAttributesW((session.staging() + L"\\" + name).c_str()),
              INVALID_FILE_ATTRIBUTES)
        << Narrow(name);
  }
  EXPECT_EQ(GetFileAttributesW((session.staging() + L"\\app.ico").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(session.LogHas("Failed to find resource."));
  EXPECT_TRUE(session.LogHas("Failed to extract app.ico"));
  EXPECT_TRUE(session.LogHas("main.xml extracted successfully!"));
  ExpectShownAndSaved(window, "windows-window-96dpi.png");
  const SIZE size = WindowSize(window);
  EXPECT_EQ(size.cx, 640);
  EXPECT_EQ(size.cy, 460);

  // A double click on the caption is swallowed: the window keeps its size.
  PostMessageW(window, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(100, 20));
  EXPECT_TRUE(session.WaitForLog("WM_NCLBUTTONDBLCLK", seconds(30)));
  EXPECT_EQ(WindowSize(window).cx, 640);

  Click(window, 620, 20);  // the close button
  EXPECT_EQ(session.WaitExit(seconds(60)), 0) << Text(session);
  // Closed before installing: the staging folder stays.
  EXPECT_NE(GetFileAttributesW(session.staging().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WindowsInstallerTest, TitleBarButtonsShowTheirTooltips) {
  InstallerSession session;
  ASSERT_TRUE(session.Start());
  HWND window = session.WaitForWindow(seconds(60));
  ASSERT_NE(window, nullptr) << Text(session);
  ASSERT_TRUE(WaitFor([&] { return Centered(window); }, seconds(60)));
  RECT rect = {};
  GetWindowRect(window, &rect);
  // The pointer moves as the user's would: the window hears it from the system.
  const auto hover = [&](int x, int y) { SetCursorPos(rect.left + x, rect.top + y); };
  const auto shows = [&](const std::string& text) {
    return WaitFor([&] { return ShownTooltip(window) == text; }, seconds(30));
  };
  hover(320, 300);  // the body has none
  hover(580, 20);
  EXPECT_TRUE(shows("最小化")) << ShownTooltip(window);
  std::string why;
  EXPECT_TRUE(SaveScreenshotOf(window, "windows-window-tooltip.png", seconds(30), &why)) << why;
  hover(620, 20);
  EXPECT_TRUE(shows("关闭")) << ShownTooltip(window);
  hover(320, 300);
  EXPECT_TRUE(shows("")) << ShownTooltip(window);
  Click(window, 620, 20);
  EXPECT_EQ(session.WaitExit(seconds(60)), 0) << Text(session);
}

// Wine takes the screen's DPI from the user's desktop settings, and from the
// current hardware profile's fonts where that names one.
void SetScreenDpi(DWORD dpi) {
  for (auto [root, key] : {std::pair<HKEY, const wchar_t*>{HKEY_CURRENT_USER, kDesktopKey},
                           {HKEY_CURRENT_CONFIG, L"Software\\Fonts"}}) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS) {
      continue;
    }
    RegSetValueExW(handle, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                   sizeof(dpi));
    RegCloseKey(handle);
  }
}

// Wine keeps the screen DPI it read when the session's desktop started, so
// this case runs on its own in a session started at 144 DPI (at_dpi.sh);
// the run of all the others leaves it out.
TEST_F(WindowsInstallerTest, DISABLED_At144DpiTheWindowMeasures960By690) {
  SetScreenDpi(144);
  InstallerSession session;
  ASSERT_TRUE(session.Start());
  HWND window = session.WaitForWindow(seconds(60));
  SetScreenDpi(96);
  ASSERT_NE(window, nullptr) << Text(session);
  // Sized for the DPI before it is centred.
  ExpectShownAndSaved(window, "windows-window-144dpi.png");
  const SIZE size = WindowSize(window);
  EXPECT_EQ(size.cx, 960);
  EXPECT_EQ(size.cy, 690);
  Click(window, 960 - 30, 30);  // the close button, scaled
  EXPECT_EQ(session.WaitExit(seconds(60)), 0) << Text(session);
}

TEST_F(WindowsInstallerTest, UpdateRefusesAProtectedFolderFromTheRegistry) {
  ASSERT_TRUE(WriteRegistryString(kKey, L"ZuvInstallPath", L"C:\\Program Files\\zuv.marlet"));
  InstallerSession session;
  ASSERT_TRUE(session.Start(L"update"));
  HWND window = session.WaitForWindow(seconds(60));
  ASSERT_NE(window, nullptr) << Text(session);
  EXPECT_TRUE(session.WaitForLog("m_pPathInput visible", seconds(30))) << Text(session);
  EXPECT_TRUE(session.LogHas("GetInstallPathFromRegistry path: C:\\Program Files\\zuv.marlet"));
  EXPECT_TRUE(session.LogHas("No permission to install."));
  EXPECT_EQ(session.LogCount("Successfully created install directory"), 0u);
  Click(window, 620, 20);
  EXPECT_EQ(session.WaitExit(seconds(60)), 0) << Text(session);
}

TEST_F(WindowsInstallerTest, UpdateInstallsTheWholeProduct) {
  const std::wstring install = NewTempFolder(L"zuv-target-") + L"\\zuv.marlet";
  ASSERT_TRUE(WriteRegistryString(kKey, L"ZuvInstallPath", install));
  // The setup program (a child of the installer) runs a short while.
  SetEnvironmentVariableW(L"ZUV_MINI_INSTALLER_SECONDS", L"2");
  InstallerSession session;
  ASSERT_TRUE(session.Start(L"update"));
  HWND window = session.WaitForWindow(seconds(60));
  ASSERT_NE(window, nullptr) << Text(session);
  EXPECT_TRUE(session.WaitForLog("ShellExecute success", seconds(60))) << Text(session);
  // The shot shows the bar moving.
  EXPECT_TRUE(
      WaitFor([&] { return session.LogCount("Current fake progress: ") >= 5; }, seconds(60)));
  ExpectShownAndSaved(window, "windows-window-installing.png");
  EXPECT_EQ(session.WaitExit(seconds(180)), 0) << Text(session);
  SetEnvironmentVariableW(L"ZUV_MINI_INSTALLER_SECONDS", nullptr);

  // Files: the companions stay, the setup program's copy goes, the setup
  // program installed the application and its uninstaller.
  for (const wchar_t* name :
       {L"tolvar_sdk.dll", L"nerlo_logger.dll", L"nerlo_client_ext.dll",
        L"wrekka_handler_nerlo.exe", L"wrekka_handler_extension.exe", L"ondrix.dll", L"vantry.dll",
        L"Updora.dll", L"dsa_pub.pem", L"zuv.marlet.exe", L"129.0.6668.0\\Installer\\setup.exe"}) {
    EXPECT_NE(GetFileAttributesW((install + L"\\" + name).c_str()), INVALID_FILE_ATTRIBUTES)
        << Narrow(name);
  }
  EXPECT_EQ(GetFileAttributesW((install + L"\\mini_installer.exe").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(session.staging().c_str()), INVALID_FILE_ATTRIBUTES);
  // The registry.
  std::wstring value;
  EXPECT_TRUE(ReadRegistryString(kKey, L"ZuvInstallPath", &value));
  EXPECT_EQ(value, install);
  EXPECT_TRUE(ReadRegistryString(kKey, L"UninstallString", &value));
  EXPECT_EQ(value, install + L"\\129.0.6668.0\\Installer\\setup.exe");
  // Progress, the monitor noticing the end, the application started once.
  const std::string text = Text(session);
  EXPECT_GT(session.LogCount("Current fake progress: "), 0u) << text;
  EXPECT_TRUE(session.LogHas("mini_installer process not found")) << text;
  EXPECT_TRUE(session.LogHas("DeleteAllFilesInDirectory end")) << text;
  EXPECT_TRUE(session.LogHas("find application window.")) << text;
  EXPECT_NE(FindWindowW(nullptr, L"zuv.marlet"), nullptr);
  EXPECT_EQ(ProcessesNamed(L"zuv.marlet.exe").size(), 1u);
}

}  // namespace
}  // namespace zuv::wintest
