#ifndef TESTS_SETUP_INSTALL_INSTALL_SCENARIO_H_
#define TESTS_SETUP_INSTALL_INSTALL_SCENARIO_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/setup/support/test_support.h"

namespace zuv::test {

using Clock = std::chrono::steady_clock;

// A log file followed while it grows: every line with the time it was first
// seen, so that tests can measure between steps without timestamps in the log.
class LogTimeline {
 public:
  explicit LogTimeline(std::string path);
  ~LogTimeline();
  LogTimeline(const LogTimeline&) = delete;
  LogTimeline& operator=(const LogTimeline&) = delete;

  std::vector<std::string> lines() const;
  // When `line` was first seen, if it was.
  std::optional<Clock::time_point> Seen(const std::string& line) const;
  bool Wait(const std::string& line, std::chrono::milliseconds timeout) const;
  // Lines that start with `prefix`, in order.
  std::vector<std::string> WithPrefix(const std::string& prefix) const;
  // Reads what the file holds now, without waiting for the next poll: once
  // its writer has ended, every line it wrote is then seen.
  void CatchUp() { Poll(); }

 private:
  void Poll();

  std::string path_;
  std::mutex poll_mutex_;  // one reader of the file at a time
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Clock::time_point>> lines_;
  std::string partial_;
  long offset_ = 0;  // NOLINT(google-runtime-int)
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A stand-in process for process-name tests: a copy of sleep under another
// name. Late ones start only when the test releases them.
struct Decoy {
  std::string name;
  int seconds = 600;
  bool late = false;
};

// A whole installation on an X server of its own. Each run of ZuvSetup gets
// a private process namespace, because the installer ends and watches
// processes by name across the machine; parallel scenarios would see each
// other otherwise.
class InstallScenario {
 public:
  // `home_name` becomes the last component of HOME.
  explicit InstallScenario(const std::string& home_name = "home");
  ~InstallScenario();
  InstallScenario(const InstallScenario&) = delete;
  InstallScenario& operator=(const InstallScenario&) = delete;

  bool ready() const { return ready_; }
  std::string app_dir() const { return root_ / "app"; }
  std::string staging() const { return app_dir() + "/.ZuvSetupTemp"; }
  std::string home() const { return home_; }
  std::string DefaultInstallFolder() const {
    return home_ + "/.local/share/zuv.marlet/Application";
  }
  std::string RegistryValue(const std::string& name) const;
  void PresetInstallPath(const std::string& folder);
  // How long the setup program keeps running.
  void SetSetupSeconds(double seconds);

  // Paths of the decoys' executables, valid once added.
  std::string AddDecoy(const Decoy& decoy);
  void ReleaseLateDecoys();

  // Later runs write their standard output and error into a pipe, as a
  // caller that collects the installer's output has it.
  void PipeOutput() { piped_ = true; }
  // Whether the pipe of a piped run has been closed by every writer.
  bool OutputClosed(int run) const;

  // Starts ZuvSetup in a fresh namespace; earlier runs stay alive (their
  // namespaces too) until the scenario ends. Answers the run's index.
  int Start(const std::vector<std::string>& args = {});
  LogTimeline& log(int run = 0) { return *runs_.at(static_cast<size_t>(run))->log; }
  // Exit code of ZuvSetup, -1 while it has not ended within the time.
  int WaitExit(int run, std::chrono::milliseconds timeout) const;

  // Live processes whose executable is exactly `path`.
  static std::vector<pid_t> ProcessesRunning(const std::string& path);

  // Display helpers.
  std::map<std::string, std::string> display_env() const { return xvfb_.env(); }
  std::string FindWindow(const std::string& title) const;
  bool WaitForWindow(const std::string& title, std::string* id,
                     std::chrono::milliseconds timeout) const;
  // Visible top-level window ids (decimal, as xdotool gives them), from the
  // top of the stack down.
  std::vector<std::string> StackedWindows() const;
  // Top-left corner of a window on the screen.
  bool WindowOrigin(const std::string& id, int* x, int* y) const;
  std::string Pixel(int x, int y) const;
  bool Screenshot(const std::string& name) const;
  void Click(int x, int y) const;

 private:
  struct RunState {
    std::string dir;
    ChildProcess launcher;
    std::unique_ptr<LogTimeline> log;
  };

  TempDir root_;
  std::string home_;
  XvfbSession xvfb_;
  bool ready_ = false;
  bool piped_ = false;
  std::map<std::string, std::string> env_;
  std::vector<Decoy> decoys_;
  std::vector<std::unique_ptr<RunState>> runs_;
};

}  // namespace zuv::test

#endif  // TESTS_SETUP_INSTALL_INSTALL_SCENARIO_H_
