/*
 * Runs a copy of the installer under test against a private temporary folder, home and environment
 * on a given Xvfb display, and reads its behaviour back from outside. Log lines come from
 * installer.log, windows are found and measured through xdotool, and screen pixels are read with
 * the import tool. The constructor prepares the copy and the environment; Start must follow before
 * log and window queries mean anything. Queries keep no state of their own and re-read files or
 * rerun tools on each call, so they can be called at any time.
 */
#include "tests/setup/support/installer_session.h"

#include <sstream>

namespace zuv::test {

InstallerSession::InstallerSession(const XvfbSession& x) : x_(x) {
  // The binary is copied so that it runs from app_dir, the folder that also holds the staging
  // folder named by staging().
  CopyFile(ZuvSetupPath(), app_dir() + "/ZuvSetup");
  // Writing a file creates the home folder, which HOME below points at.
  WriteFile(home() + "/.keep", "");
  // Starts from the display's variables only; ChildProcess::Start adds the test program's own
  // environment for every key not set here.
  env_ = x_.env();
  env_["HOME"] = home();
  env_["XDG_CONFIG_HOME"] = home() + "/.config";
  env_["XDG_DATA_HOME"] = home() + "/.local/share";
  env_["NO_AT_BRIDGE"] = "1";
  env_["GDK_BACKEND"] = "x11";
  AddSanitizerEnv(&env_);
}

InstallerSession::~InstallerSession() {
  process_.Kill();
}

bool InstallerSession::Start(const std::vector<std::string>& args) {
  // A process namespace of its own: every start ends the running copies of
  // the product, and those of tests running beside this one must survive it.
  std::vector<std::string> argv{
      FindProgram("unshare"), "--user", "--map-root-user",      "--pid", "--fork", "--mount-proc",
      "--kill-child",         "--",     app_dir() + "/ZuvSetup"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Standard output and standard error both go to installer.log in the session root, which is also
  // the working folder.
  return process_.Start(argv, env_, root_ / "installer.log", root_.path());
}

int InstallerSession::WaitExit(std::chrono::milliseconds timeout) {
  return process_.Wait(timeout);
}

std::vector<std::string> InstallerSession::LogLines() const {
  return Lines(ReadFile(root_ / "installer.log"));
}

bool InstallerSession::LogHas(const std::string& line) const {
  for (const std::string& l : LogLines()) {
    if (l == line) return true;
  }
  return false;
}

bool InstallerSession::WaitForLog(const std::string& line,
                                  std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return LogHas(line); }, timeout);
}

int InstallerSession::Xdo(const std::vector<std::string>& args, std::string* out) const {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, x_.env(), out);
}

std::string InstallerSession::FindWindow(const std::string& title) const {
  std::string out;
  // The anchored pattern makes the title match exactly. The first id printed is taken, and a
  // failed search yields an empty string.
  if (Xdo({"search", "--onlyvisible", "--name", "^" + title + "$"}, &out) != 0) return "";
  std::istringstream in(out);
  std::string id;
  in >> id;
  return id;
}

bool InstallerSession::WaitForWindow(std::string* id, std::chrono::milliseconds timeout,
                                     const std::string& title) const {
  return WaitFor(
      [&] {
        *id = FindWindow(title);
        return !id->empty();
      },
      timeout);
}

Geometry InstallerSession::WindowGeometry(const std::string& id) const {
  std::string out;
  Geometry g;
  // Any xdotool failure answers an all-zero geometry.
  if (Xdo({"getwindowgeometry", "--shell", id}, &out) != 0) return g;
  for (const std::string& line : Lines(out)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // With --shell, xdotool prints KEY=value lines; keys other than the four read here are
    // ignored.
    int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

bool InstallerSession::Screenshot(const std::string& name) const {
  return Run({"import", "-window", "root", ArtifactsDir() + "/" + name}, x_.env()) == 0;
}

std::string InstallerSession::Pixel(int x, int y) const {
  std::string out;
  // A 1x1 crop at (x,y) printed as text shows the pixel's channels between parentheses on the line
  // after the header.
  Run({"import", "-window", "root", "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
       "-depth", "8", "txt:-"},
      x_.env(), &out);
  // "0,0: (255,255,255)  #FFFFFF  white"
  size_t open = out.find('(', out.find('\n') + 1);
  size_t close = out.find(')', open);
  // If import fails or prints something else, the answer is empty.
  if (open == std::string::npos || close == std::string::npos) return "";
  return out.substr(open + 1, close - open - 1);
}

}  // namespace zuv::test
