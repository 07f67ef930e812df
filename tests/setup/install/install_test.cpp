#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/setup/install/install_scenario.h"

namespace zuv::test {
namespace {

using std::chrono::seconds;

const char* const kCompanions[] = {"tolvar_sdk.dll",
                                   "nerlo_logger.dll",
                                   "nerlo_client_ext.dll",
                                   "wrekka_handler_nerlo.exe",
                                   "wrekka_handler_extension.exe",
                                   "ondrix.dll",
                                   "vantry.dll",
                                   "Updora.dll",
                                   "dsa_pub.pem"};

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::string Dump(const LogTimeline& log) {
  std::string text;
  for (const std::string& line : log.lines()) text += "  " + line + "\n";
  return text;
}

// True when `expected` appears in `lines` in this order, other lines between.
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  size_t next = 0;
  for (const std::string& line : lines) {
    if (next < expected.size() && line == expected[next]) ++next;
  }
  return next == expected.size();
}

// Where the progress bar sits in the 640 x 460 window at 96 DPI, and the
// colours it is drawn in. Its end pixels are blended with the rounding, so
// "full" is read one pixel in from the right end.
constexpr int kBarLeft = 172;
constexpr int kBarWidth = 296;
constexpr int kBarTop = 299;  // two pixels high, from 298
constexpr const char* kBarDone = "7,157,85";
constexpr const char* kInstallButtonBlue = "78,110,242";

TEST(InstallTest, UpdateInstallsIntoAFreshFolderAndStartsTheApplicationOnce) {
  // A percent sign in the folder must reach the registry unchanged.
  InstallScenario s("home 100%");
  ASSERT_TRUE(s.ready());
  std::string running_app = s.AddDecoy({"zuv.marlet.exe"});
  std::string other_case = s.AddDecoy({"Zuv.Marlet.exe"});
  int run = s.Start({"update"});
  ASSERT_EQ(run, 0);
  LogTimeline& log = s.log(run);
  ASSERT_EQ(s.WaitExit(run, seconds(120)), 0) << Dump(log);

  const std::string folder = s.DefaultInstallFolder();
  const std::string app = folder + "/zuv.marlet.exe";
  EXPECT_TRUE(log.Seen("killTargetApp processName: " + app));
  EXPECT_TRUE(log.Seen("Successfully terminated process: " + app));
  EXPECT_TRUE(s.ProcessesRunning(running_app).empty());
  EXPECT_EQ(s.ProcessesRunning(other_case).size(), 1u);
  EXPECT_TRUE(log.Seen("processName not match: Zuv.Marlet.exe"));

  // Folder, setup program, companions in their order, registry, launch,
  // monitoring, finish.
  std::vector<std::string> steps{"Successfully created install directory " + folder,
                                 "mini_installer.exe copied successfully."};
  for (const char* name : kCompanions) {
    EXPECT_TRUE(Exists(folder + "/" + name)) << name;
    steps.push_back(std::string(name) + " copied successfully.");
  }
  steps.insert(steps.end(),
               {"Registry key created successfully : " + folder,
                "LaunchMiniInstaller installerPath: " + folder + "/mini_installer.exe",
                "ShellExecute success", "mini_installer process not found",
                "DeleteAllFilesInDirectory: " + s.staging(),
                "OnLaunchBtnClick m_customInstallPath: " + app, "find application window."});
  EXPECT_TRUE(InOrder(log.lines(), steps)) << Dump(log);
  EXPECT_EQ(ReadFile(folder + "/vantry.dll"), ReadFile(ZUV_VANTRY_LIBRARY));
  EXPECT_TRUE(Exists(app));
  EXPECT_TRUE(Exists(folder + "/129.0.6668.0/Installer/setup.exe"));
  EXPECT_FALSE(Exists(folder + "/mini_installer.exe"));
  EXPECT_FALSE(Exists(s.staging()));

  EXPECT_EQ(s.RegistryValue("ZuvInstallPath"), folder);
  EXPECT_EQ(s.RegistryValue("UninstallString"), folder + "/129.0.6668.0/Installer/setup.exe");
  EXPECT_EQ(log.WithPrefix("InstallPath registry value set successfully.").size(), 2u);

  EXPECT_EQ(s.ProcessesRunning(app).size(), 1u);
  std::string window;
  ASSERT_TRUE(s.WaitForWindow("zuv.marlet", &window, seconds(30)));
  std::vector<std::string> stack = s.StackedWindows();
  ASSERT_FALSE(stack.empty());
  EXPECT_EQ(stack.front(), window);
  EXPECT_TRUE(s.FindWindow("ZuvSetup").empty());

  // What "UninstallString" names is a working uninstaller.
  EXPECT_EQ(test::Run({s.RegistryValue("UninstallString")}, {}), 0);
  EXPECT_FALSE(Exists(app));

  // The next start proposes the folder just installed into.
  int next = s.Start();
  ASSERT_TRUE(s.log(next).Wait("Install path: " + folder, seconds(60))) << Dump(s.log(next));
  EXPECT_TRUE(s.log(next).Seen("GetInstallPathFromRegistry path: " + folder));
}

TEST(InstallTest, ProgressReaches99AndFullWhileA30SecondSetupProgramRuns) {
  InstallScenario s;
  ASSERT_TRUE(s.ready());
  s.SetSetupSeconds(30);
  int run = s.Start({"update"});
  LogTimeline& log = s.log(run);
  ASSERT_TRUE(log.Wait("Current fake progress: 50%", seconds(60))) << Dump(log);
  std::string window;
  int x = 0;
  int y = 0;
  ASSERT_TRUE(s.WaitForWindow("ZuvSetup", &window, seconds(10)));
  ASSERT_TRUE(s.WindowOrigin(window, &x, &y));
  EXPECT_TRUE(s.Screenshot("install-progress.png"));
  // The bar fills from the left; the install button is gone.
  EXPECT_TRUE(
      WaitFor([&] { return s.Pixel(x + kBarLeft + 20, y + kBarTop) == kBarDone; }, seconds(10)));
  EXPECT_NE(s.Pixel(x + 280, y + 300), kInstallButtonBlue);

  ASSERT_TRUE(log.Wait("Progress monitoring thread ended", seconds(60))) << Dump(log);
  // The fake progress is done long before the setup program.
  EXPECT_FALSE(log.Seen("mini_installer process not found"));
  std::vector<std::string> expected;
  for (int p : {0,  1,  3,  5,  6,  8,  10, 11, 13, 15, 16, 18, 20, 21, 23, 25, 26, 28, 30, 31, 33,
                35, 36, 38, 40, 41, 43, 45, 46, 48, 50, 51, 53, 55, 56, 58, 60, 61, 63, 65, 66, 68,
                70, 71, 73, 75, 76, 78, 79, 81, 83, 84, 86, 88, 89, 91, 93, 94, 96, 98, 99}) {
    expected.push_back("Current fake progress: " + std::to_string(p) + "%");
  }
  EXPECT_EQ(log.WithPrefix("Current fake progress: "), expected);
  // Full bar, all the way to its right end.
  EXPECT_TRUE(WaitFor(
      [&] { return s.Pixel(x + kBarLeft + kBarWidth - 2, y + kBarTop) == kBarDone; }, seconds(10)));

  ASSERT_EQ(s.WaitExit(run, seconds(120)), 0) << Dump(log);
  auto setup_end = log.Seen("mini_installer: finished");
  auto noticed = log.Seen("mini_installer process not found");
  auto finish = log.Seen("DeleteAllFilesInDirectory: " + s.staging());
  ASSERT_TRUE(setup_end && noticed && finish) << Dump(log);
  // Up to one 6 s check interval, then 2 s and 1 s of waiting.
  double gap = SecondsBetween(*setup_end, *finish);
  EXPECT_GE(gap, 2.9);
  EXPECT_LE(gap, 14.0);
  EXPECT_GE(SecondsBetween(*noticed, *finish), 2.9);
}

TEST(InstallTest, ShortSetupProgramIsNoticedAtTheSecondCheck) {
  InstallScenario s;
  ASSERT_TRUE(s.ready());
  s.SetSetupSeconds(3);
  int run = s.Start({"update"});
  LogTimeline& log = s.log(run);
  ASSERT_EQ(s.WaitExit(run, seconds(120)), 0) << Dump(log);
  auto launched = log.Seen("ShellExecute success");
  auto ended = log.Seen("mini_installer: finished");
  auto noticed = log.Seen("mini_installer process not found");
  ASSERT_TRUE(launched && ended && noticed) << Dump(log);
  EXPECT_GT(SecondsBetween(*ended, *noticed), 0.0);
  // Checks run at once and every 6 s: the first saw it running, the second
  // (not a third at 12 s) sees it gone.
  double after_launch = SecondsBetween(*launched, *noticed);
  EXPECT_GE(after_launch, 5.0);
  EXPECT_LT(after_launch, 11.0);
}

TEST(InstallTest, SetupProgramThatCannotStartStillFinishes) {
  InstallScenario s;
  ASSERT_TRUE(s.ready());
  int run = s.Start();
  LogTimeline& log = s.log(run);
  std::string window;
  int x = 0;
  int y = 0;
  ASSERT_TRUE(log.Wait("Install path: " + s.DefaultInstallFolder(), seconds(60))) << Dump(log);
  ASSERT_TRUE(s.WaitForWindow("ZuvSetup", &window, seconds(60)));
  ASSERT_TRUE(s.WindowOrigin(window, &x, &y));
  ASSERT_TRUE(
      WaitFor([&] { return s.Pixel(x + 280, y + 300) == kInstallButtonBlue; }, seconds(30)));
  // What the installer copies is no program at all.
  WriteFile(s.staging() + "/mini_installer.exe", "not a program\n", 0755);
  s.Click(x + 320, y + 300);

  ASSERT_EQ(s.WaitExit(run, seconds(60)), 0) << Dump(log);
  std::vector<std::string> failed = log.WithPrefix("ShellExecute failed: Result: ");
  ASSERT_EQ(failed.size(), 1u) << Dump(log);
  EXPECT_LE(std::stoi(failed[0].substr(failed[0].rfind(' ') + 1)), 32);
  EXPECT_FALSE(log.Seen("ShellExecute success"));
  // The first check finds nothing, so the bar is full after a step or two
  // instead of climbing for six seconds.
  EXPECT_LE(log.WithPrefix("Current fake progress: ").size(), 10u) << Dump(log);
  auto failed_at = log.Seen(failed[0]);
  auto finish = log.Seen("DeleteAllFilesInDirectory: " + s.staging());
  ASSERT_TRUE(failed_at && finish);
  EXPECT_LE(SecondsBetween(*failed_at, *finish), 10.0);
  EXPECT_TRUE(log.Seen("Failed to launch application."));
  EXPECT_FALSE(Exists(s.staging()));
}

TEST(InstallTest, ExistingFolderIsUsedAndARunningApplicationIsNotStartedTwice) {
  InstallScenario s;
  ASSERT_TRUE(s.ready());
  const std::string folder = s.home() + "/apps/zuv.marlet";
  WriteFile(folder + "/user-notes.txt", "kept");
  s.PresetInstallPath(folder);
  std::string already_running = s.AddDecoy({"zuv.marlet.exe", 600, true});
  int run = s.Start({"update"});
  LogTimeline& log = s.log(run);
  // Started after the start-up ended running copies, before the finish.
  ASSERT_TRUE(log.Wait("ShellExecute success", seconds(60))) << Dump(log);
  s.ReleaseLateDecoys();
  ASSERT_TRUE(WaitFor([&] { return !s.ProcessesRunning(already_running).empty(); }, seconds(30)));

  ASSERT_EQ(s.WaitExit(run, seconds(120)), 0) << Dump(log);
  EXPECT_TRUE(log.Seen("Install directory already exists"));
  EXPECT_FALSE(log.Seen("Successfully created install directory " + folder));
  EXPECT_EQ(ReadFile(folder + "/user-notes.txt"), "kept");
  EXPECT_TRUE(Exists(folder + "/zuv.marlet.exe"));
  EXPECT_TRUE(log.Seen("Process is running, wait for 1 second")) << Dump(log);
  EXPECT_TRUE(s.ProcessesRunning(folder + "/zuv.marlet.exe").empty());
  EXPECT_EQ(s.ProcessesRunning(already_running).size(), 1u);
  // Cleaned up all the same.
  EXPECT_FALSE(Exists(folder + "/mini_installer.exe"));
  EXPECT_FALSE(Exists(s.staging()));
}

TEST(InstallTest, FolderThatCannotBeCreatedStopsInTheInstallingState) {
  InstallScenario s;
  ASSERT_TRUE(s.ready());
  WriteFile(s.home() + "/blocker", "a file where a folder should go");
  const std::string folder = s.home() + "/blocker/zuv.marlet";
  s.PresetInstallPath(folder);
  int run = s.Start({"update"});
  LogTimeline& log = s.log(run);
  ASSERT_TRUE(log.Wait("Failed to create install directory", seconds(60))) << Dump(log);
  std::string window;
  int x = 0;
  int y = 0;
  ASSERT_TRUE(s.WaitForWindow("ZuvSetup", &window, seconds(30)));
  ASSERT_TRUE(s.WindowOrigin(window, &x, &y));
  // Installing: the button gave way to the empty bar, and there it stays.
  EXPECT_TRUE(WaitFor([&] { return s.Pixel(x + kBarLeft + 20, y + kBarTop) == "228,228,228"; },
                      seconds(10)));
  EXPECT_NE(s.Pixel(x + 280, y + 300), kInstallButtonBlue);
  EXPECT_TRUE(s.Screenshot("install-folder-failed.png"));
  EXPECT_EQ(s.WaitExit(run, seconds(3)), -1);
  EXPECT_EQ(s.FindWindow("ZuvSetup"), window);
  EXPECT_TRUE(log.WithPrefix("LaunchMiniInstaller").empty());
  EXPECT_FALSE(log.Seen("mini_installer.exe copied successfully."));
  EXPECT_EQ(s.RegistryValue("UninstallString"), "<missing>");
}

// A link named like the staging folder once made the finish empty whatever
// it pointed to. Now the start stops before writing or deleting anything.
TEST(InstallTest, StagingFolderThatIsALinkStopsTheStartAndTouchesNothing) {
  InstallScenario s;
  ASSERT_TRUE(s.ready());
  const std::string victim = s.home() + "/documents";
  WriteFile(victim + "/letter.txt", "precious");
  WriteFile(victim + "/photos/one.png", "png");
  ASSERT_EQ(symlink(victim.c_str(), s.staging().c_str()), 0);
  int run = s.Start({"update"});
  LogTimeline& log = s.log(run);
  ASSERT_EQ(s.WaitExit(run, seconds(60)), 0) << Dump(log);
  EXPECT_TRUE(log.Seen("dirPath cannot be used, it is a link: " + s.staging())) << Dump(log);
  EXPECT_TRUE(log.WithPrefix("Install path: ").empty()) << Dump(log);
  EXPECT_EQ(ReadFile(victim + "/letter.txt"), "precious");
  EXPECT_EQ(ReadFile(victim + "/photos/one.png"), "png");
  EXPECT_FALSE(Exists(victim + "/main.xml"));
  EXPECT_FALSE(Exists(s.DefaultInstallFolder()));
}

// A caller collecting the installer's output (`ZuvSetup update | tee log`)
// waited for the started application to end, because it inherited the pipe.
TEST(InstallTest, PipedOutputEndsWithTheInstallerNotWithWhatItStarted) {
  InstallScenario s;
  ASSERT_TRUE(s.ready());
  s.PipeOutput();
  int run = s.Start({"update"});
  LogTimeline& log = s.log(run);
  ASSERT_EQ(s.WaitExit(run, seconds(120)), 0) << Dump(log);
  EXPECT_TRUE(log.Seen("ShellExecute success")) << Dump(log);
  EXPECT_TRUE(log.Seen("mini_installer: finished")) << Dump(log);
  const std::string app = s.DefaultInstallFolder() + "/zuv.marlet.exe";
  std::vector<pid_t> running = s.ProcessesRunning(app);
  ASSERT_EQ(running.size(), 1u) << Dump(log);
  EXPECT_TRUE(WaitFor([&] { return s.OutputClosed(run); }, seconds(30)));
  // The application runs on, its standard streams on /dev/null.
  EXPECT_EQ(s.ProcessesRunning(app), running);
  for (int fd = 0; fd <= 2; ++fd) {
    char target[256] = {};
    std::string link = "/proc/" + std::to_string(running[0]) + "/fd/" + std::to_string(fd);
    ASSERT_GT(readlink(link.c_str(), target, sizeof(target) - 1), 0) << link;
    EXPECT_STREQ(target, "/dev/null") << link;
  }
}

TEST(InstallTest, SetupProgramNameInAnyCaseKeepsTheMonitorWaiting) {
  InstallScenario s;
  ASSERT_TRUE(s.ready());
  // Runs from the launch until well past the monitor's second check.
  std::string other = s.AddDecoy({"MINI_Installer.EXE", 10, true});
  int run = s.Start({"update"});
  LogTimeline& log = s.log(run);
  ASSERT_TRUE(log.Wait("ShellExecute success", seconds(60))) << Dump(log);
  s.ReleaseLateDecoys();
  ASSERT_TRUE(WaitFor([&] { return !s.ProcessesRunning(other).empty(); }, seconds(30)));
  ASSERT_TRUE(WaitFor([&] { return s.ProcessesRunning(other).empty(); }, seconds(60)));
  Clock::time_point other_gone = Clock::now();

  ASSERT_EQ(s.WaitExit(run, seconds(120)), 0) << Dump(log);
  auto setup_end = log.Seen("mini_installer: finished");
  auto noticed = log.Seen("mini_installer process not found");
  ASSERT_TRUE(setup_end && noticed) << Dump(log);
  // The setup program itself was gone long before; the other process held
  // the monitor until it ended, and the next check noticed.
  EXPECT_GT(SecondsBetween(other_gone, *noticed), -0.2);
  EXPECT_GE(SecondsBetween(*setup_end, *noticed), 4.0);
  EXPECT_LE(SecondsBetween(other_gone, *noticed), 10.0);
}

}  // namespace
}  // namespace zuv::test
