#ifndef TESTS_SETUP_SUPPORT_INSTALLER_SESSION_H_
#define TESTS_SETUP_SUPPORT_INSTALLER_SESSION_H_

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/setup/support/test_support.h"

namespace zuv::test {

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A copy of ZuvSetup in a folder of its own, run against its own home on a
// given X display and in a process namespace of its own, with its log
// collected from standard error.
class InstallerSession {
 public:
  explicit InstallerSession(const XvfbSession& x);
  ~InstallerSession();

  const TempDir& root() const { return root_; }
  std::string app_dir() const { return root_ / "app"; }
  std::string home() const { return root_ / "home"; }
  std::string staging() const { return root_ / "app/.ZuvSetupTemp"; }
  std::map<std::string, std::string>& env() { return env_; }

  bool Start(const std::vector<std::string>& args = {});
  // Exit code, or -1 if it has not ended within the time.
  int WaitExit(std::chrono::milliseconds timeout);
  std::vector<std::string> LogLines() const;
  bool LogHas(const std::string& line) const;
  bool WaitForLog(const std::string& line, std::chrono::milliseconds timeout) const;

  // The visible window titled exactly `title`; empty when there is none.
  std::string FindWindow(const std::string& title = "ZuvSetup") const;
  bool WaitForWindow(std::string* id, std::chrono::milliseconds timeout,
                     const std::string& title = "ZuvSetup") const;
  Geometry WindowGeometry(const std::string& id) const;
  // xdotool with the session's display.
  int Xdo(const std::vector<std::string>& args, std::string* out = nullptr) const;
  bool Screenshot(const std::string& name) const;
  // RGB of one screen pixel, "r,g,b".
  std::string Pixel(int x, int y) const;

 private:
  const XvfbSession& x_;
  TempDir root_;
  std::map<std::string, std::string> env_;
  ChildProcess process_;
};

}  // namespace zuv::test

#endif  // TESTS_SETUP_SUPPORT_INSTALLER_SESSION_H_
