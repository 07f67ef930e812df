/*
 * Helpers for end-to-end install tests. InstallScenario gives the runs a fresh home under its root
 * folder, copies the ZuvSetup binary into place, and starts each run inside a new user and PID
 * namespace. The start goes through a shell script that may first launch decoy processes. The
 * scenario then exposes each run's exit code, whether its output pipe closed, and running
 * processes by executable path. It also reaches the X display through xdotool, xwininfo and
 * ImageMagick import. LogTimeline tails a run's log from a background thread and splits it into
 * lines, each stamped with the time it was first read, so tests can wait for a line or compare
 * when lines appeared.
 */
#include "tests/setup/install/install_scenario.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zuv::test {

namespace {

// Wraps text in single quotes for /bin/sh. A quote inside closes the string, adds an escaped quote
// and reopens it, so it's becomes 'it'\''s'. No other character needs escaping inside single
// quotes.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

// The thread polls until the destructor sets stop_, then polls once more so lines written before
// the stop are still read.
LogTimeline::LogTimeline(std::string path) : path_(std::move(path)) {
  thread_ = std::thread([this] {
    while (!stop_) {
      Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Poll();
  });
}

// stop_ must be set before join, or the thread never leaves its loop.
LogTimeline::~LogTimeline() {
  stop_ = true;
  thread_.join();
}

// poll_mutex_ keeps two polls from taking the same bytes, while mutex_ guards the offset and lines
// against readers. The file is reopened on each call and read from offset_, so only new bytes are
// taken; a missing file means nothing to read yet.
void LogTimeline::Poll() {
  std::lock_guard<std::mutex> polling(poll_mutex_);
  std::FILE* file = std::fopen(path_.c_str(), "rb");
  if (file == nullptr) return;
  std::string chunk;
  if (std::fseek(file, offset_, SEEK_SET) == 0) {
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) chunk.append(buffer, n);
  }
  std::fclose(file);
  if (chunk.empty()) return;
  // Every line completed in this chunk gets the same timestamp, so times are only as fine as the
  // 20 ms polling interval.
  Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  offset_ += static_cast<long>(chunk.size());  // NOLINT(google-runtime-int)
  partial_ += chunk;
  size_t start = 0;
  // A trailing piece without a newline waits in partial_ for a later chunk. For the chunk
  // "ab\ncd", ab becomes a line and cd waits.
  for (size_t nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n', start)) {
    lines_.emplace_back(partial_.substr(start, nl - start), now);
    start = nl + 1;
  }
  partial_.erase(0, start);
}

std::vector<std::string> LogTimeline::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> result;
  for (const auto& entry : lines_) result.push_back(entry.first);
  return result;
}

// Returns the time of the first line exactly equal to line, or nothing if no such line has been
// read yet.
std::optional<Clock::time_point> LogTimeline::Seen(const std::string& line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : lines_) {
    if (entry.first == line) return entry.second;
  }
  return std::nullopt;
}

bool LogTimeline::Wait(const std::string& line, std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return Seen(line).has_value(); }, timeout);
}

std::vector<std::string> LogTimeline::WithPrefix(const std::string& prefix) const {
  std::vector<std::string> result;
  for (const std::string& line : lines()) {
    // compare with prefix.size() as the length matches lines that start with prefix; a line
    // shorter than prefix never matches.
    if (line.compare(0, prefix.size(), prefix) == 0) result.push_back(line);
  }
  return result;
}

InstallScenario::InstallScenario(const std::string& home_name) : home_(root_ / home_name) {
  CopyFile(ZuvSetupPath(), app_dir() + "/ZuvSetup");
  chmod((app_dir() + "/ZuvSetup").c_str(), 0755);
  WriteFile(home_ + "/.keep", "");
  // ready_ records whether the virtual display came up at 96 DPI. env_ starts from the display's
  // environment and is then pointed at the fresh home.
  ready_ = xvfb_.Start(96);
  env_ = xvfb_.env();
  env_["HOME"] = home_;
  // Everything below HOME, as a fresh user account has it.
  env_["XDG_CONFIG_HOME"] = home_ + "/.config";
  env_["XDG_DATA_HOME"] = home_ + "/.local/share";
  env_["NO_AT_BRIDGE"] = "1";
  env_["GDK_BACKEND"] = "x11";
  // The default for runs started later; SetSetupSeconds replaces it.
  env_["ZUV_MINI_INSTALLER_SECONDS"] = "1";
  // A started program gets no standard streams from the installer, so the
  // setup program's stand-in is told where its lines go.
  AddSanitizerEnv(&env_);
}

InstallScenario::~InstallScenario() {
  // Ending a launcher ends its namespace and everything in it.
  for (auto& run : runs_) run->launcher.Kill();
}

// Reads one value from the file-backed registry under this home; <missing> tells an absent value
// apart from an empty one.
std::string InstallScenario::RegistryValue(const std::string& name) const {
  std::string path = home_ + "/.config/ZuvRegistry/HKEY_CURRENT_USER/SOFTWARE/Zuv.marlet/" + name;
  return Exists(path) ? ReadFile(path) : std::string("<missing>");
}

// Writes the file the window reads its install path from, so runs started afterwards propose this
// folder.
void InstallScenario::PresetInstallPath(const std::string& folder) {
  WriteFile(home_ + "/.config/ZuvRegistry/HKEY_CURRENT_USER/SOFTWARE/Zuv.marlet/ZuvInstallPath",
            folder);
}

void InstallScenario::SetSetupSeconds(double seconds) {
  env_["ZUV_MINI_INSTALLER_SECONDS"] = std::to_string(seconds);
}

// Each decoy is a copy of sleep with the requested name, in a folder numbered by its index. Two
// decoys with the same name therefore get distinct paths, and /proc shows each path as the
// process's exe. The stored name becomes that full path, which Start runs and waits for.
std::string InstallScenario::AddDecoy(const Decoy& decoy) {
  std::string path = root_ / ("decoys/" + std::to_string(decoys_.size()) + "/" + decoy.name);
  CopyFile(FindProgram("sleep"), path);
  chmod(path.c_str(), 0755);
  decoys_.push_back(decoy);
  decoys_.back().name = path;
  return path;
}

// Late decoys' shells loop until this file exists and then exec.
void InstallScenario::ReleaseLateDecoys() {
  WriteFile(root_ / "release-late", "");
}

// Runs are numbered by their index in runs_. A run is stored even when the launch fails, keeping
// later indices in step, but -1 is returned for it.
int InstallScenario::Start(const std::vector<std::string>& args) {
  auto run = std::make_unique<RunState>();
  run->dir = root_ / ("run" + std::to_string(runs_.size()));
  WriteFile(run->dir + "/.keep", "");
  std::ostringstream script;
  // Decoys are up under their own names before the installer looks.
  script << "ready() { while [ \"$(readlink /proc/$1/exe)\" != \"$2\" ]; do sleep 0.05; done; }\n";
  // ready polls until the background child has exec'd the decoy; until then its exe link still
  // names the shell.
  for (const Decoy& decoy : decoys_) {
    // A late decoy waits in a subshell for ReleaseLateDecoys and then execs, so its process shows
    // the decoy's path. Nothing waits for it.
    if (decoy.late) {
      script << "( while [ ! -e " << Quote(root_ / "release-late")
             << " ]; do sleep 0.05; done; exec " << Quote(decoy.name) << " " << decoy.seconds
             << " ) &\n";
    } else {
      script << Quote(decoy.name) << " " << decoy.seconds << " & ready $! " << Quote(decoy.name)
             << "\n";
    }
  }
  // Each argument is quoted, so spaces or quotes in it reach the installer unchanged.
  std::string installer = Quote(app_dir() + "/ZuvSetup");
  for (const std::string& arg : args) installer += " " + Quote(arg);
  std::string log = Quote(run->dir + "/log.txt");
  // The exit code goes to exit.tmp and is then renamed to exit, so WaitExit never reads a
  // half-written file.
  std::string record_exit = "echo $? >" + Quote(run->dir + "/exit.tmp") + " && mv " +
                            Quote(run->dir + "/exit.tmp") + " " + Quote(run->dir + "/exit");
  if (piped_) {
    // Like `ZuvSetup | tee log`: standard output, standard error and one
    // more descriptor all write into one pipe, whose reader sees its end
    // only when every process holding it has let go.
    script << "( " << installer << " 2>&1 5>&1; " << record_exit << " ) | cat >>" << log << "; : >"
           << Quote(run->dir + "/output-closed") << "\n";
  } else {
    // Appended to, because the setup program's stand-in appends its own lines.
    script << installer << " >" << Quote(run->dir + "/stdout.txt") << " 2>>" << log << "\n"
           << record_exit << "\n";
  }
  // The namespace ends with its first process; keep it for what was started.
  script << "while :; do sleep 1; done\n";
  // Created empty before the tail starts and before the installer runs, so the first poll already
  // finds it.
  WriteFile(run->dir + "/log.txt", "");
  env_["ZUV_MINI_INSTALLER_LOG"] = run->dir + "/log.txt";
  run->log = std::make_unique<LogTimeline>(run->dir + "/log.txt");
  bool started =
      run->launcher.Start({FindProgram("unshare"), "--user", "--map-root-user", "--pid", "--fork",
                           "--mount-proc", "--kill-child", "--", "/bin/sh", "-c", script.str()},
                          env_, run->dir + "/launcher.txt", root_.path());
  runs_.push_back(std::move(run));
  return started ? static_cast<int>(runs_.size()) - 1 : -1;
}

// The marker is written only after cat finishes, which needs every holder of the pipe to close it.
// Unpiped runs never write it.
bool InstallScenario::OutputClosed(int run) const {
  return Exists(runs_.at(static_cast<size_t>(run))->dir + "/output-closed");
}

// Returns -1 on timeout; otherwise it returns the installer's exit code as recorded by the script.
int InstallScenario::WaitExit(int run, std::chrono::milliseconds timeout) const {
  std::string path = runs_.at(static_cast<size_t>(run))->dir + "/exit";
  if (!WaitFor([&] { return Exists(path); }, timeout)) return -1;
  // The log is polled every 20 ms; a check right after the exit must see the
  // lines written just before it.
  runs_.at(static_cast<size_t>(run))->log->CatchUp();
  return std::atoi(ReadFile(path).c_str());
}

// Scans every numeric /proc entry and compares its exe link with path. readlink adds no
// terminator, so the target is built from the returned length. Entries whose link cannot be read
// are skipped.
std::vector<pid_t> InstallScenario::ProcessesRunning(const std::string& path) {
  std::vector<pid_t> result;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return result;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);  // NOLINT(google-runtime-int)
    if (pid <= 0 || *end != '\0') continue;
    char target[4096];
    std::string link = std::string("/proc/") + entry->d_name + "/exe";
    ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    if (std::string(target, static_cast<size_t>(n)) == path)
      result.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return result;
}

// The title is anchored with ^ and $ so only an exact match counts. A non-zero xdotool exit gives
// an empty id; otherwise the first id printed is taken.
std::string InstallScenario::FindWindow(const std::string& title) const {
  std::string out;
  if (Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, xvfb_.env(), &out) !=
      0) {
    return "";
  }
  std::istringstream in(out);
  std::string id;
  in >> id;
  return id;
}

// Retries FindWindow until it finds the window or the timeout passes; id holds the last result,
// which is empty on timeout.
bool InstallScenario::WaitForWindow(const std::string& title, std::string* id,
                                    std::chrono::milliseconds timeout) const {
  return WaitFor(
      [&] {
        *id = FindWindow(title);
        return !id->empty();
      },
      timeout);
}

// Root children appear as indented lines starting with a hexadecimal id. Each one is queried again
// and kept only if it is viewable. Ids are turned into decimal to match FindWindow's, so 0x400001
// becomes 4194305.
std::vector<std::string> InstallScenario::StackedWindows() const {
  std::string out;
  Run({"xwininfo", "-root", "-children"}, xvfb_.env(), &out);
  std::vector<std::string> ids;
  for (const std::string& line : Lines(out)) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line.compare(at, 2, "0x") != 0) continue;
    std::string id = line.substr(at, line.find(' ', at) - at);
    std::string state;
    Run({"xwininfo", "-id", id}, xvfb_.env(), &state);
    if (state.find("IsViewable") != std::string::npos) {
      ids.push_back(std::to_string(std::stoul(id, nullptr, 16)));
    }
  }
  return ids;
}

// Reads the X= and Y= lines of the shell-style output; a coordinate whose line is absent is left
// unchanged. Returns false only when xdotool fails.
bool InstallScenario::WindowOrigin(const std::string& id, int* x, int* y) const {
  std::string out;
  if (Run({"xdotool", "getwindowgeometry", "--shell", id}, xvfb_.env(), &out) != 0) return false;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("X=", 0) == 0) *x = std::atoi(line.c_str() + 2);
    if (line.rfind("Y=", 0) == 0) *y = std::atoi(line.c_str() + 2);
  }
  return true;
}

// Crops the screen to the one pixel at (x, y) and prints it as text. The first line is a header,
// so the colour is read from the first parentheses after it; (255,0,0) gives 255,0,0. Returns
// empty when no parentheses are found.
std::string InstallScenario::Pixel(int x, int y) const {
  std::string out;
  Run({"import", "-window", "root", "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
       "-depth", "8", "txt:-"},
      xvfb_.env(), &out);
  size_t open = out.find('(', out.find('\n') + 1);
  size_t close = out.find(')', open);
  if (open == std::string::npos || close == std::string::npos) return "";
  return out.substr(open + 1, close - open - 1);
}

// Saves the whole screen in ArtifactsDir under the given name, whose extension also sets the image
// format.
bool InstallScenario::Screenshot(const std::string& name) const {
  return Run({"import", "-window", "root", ArtifactsDir() + "/" + name}, xvfb_.env()) == 0;
}

// Moves the pointer to that screen position and clicks the first button there.
void InstallScenario::Click(int x, int y) const {
  Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}, xvfb_.env());
}

}  // namespace zuv::test
