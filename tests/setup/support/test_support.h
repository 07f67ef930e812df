#ifndef TESTS_SETUP_SUPPORT_TEST_SUPPORT_H_
#define TESTS_SETUP_SUPPORT_TEST_SUPPORT_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zuv::test {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data, int mode = 0644);
bool Exists(const std::string& path);
void RemoveTree(const std::string& path);
// Copies a file keeping its mode bits.
void CopyFile(const std::string& from, const std::string& to);

// Polls until `condition` holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Where the build put things.
std::string BuildDir();
std::string ZuvSetupPath();
std::string PayloadDir();
std::string ArtifactsDir();

// A child process with its own environment additions; standard error goes to
// a file so that it can be read while the process runs.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& stderr_path, const std::string& cwd = std::string());
  // Exit code, or -1 on a signal or time-out (the process then keeps running).
  int Wait(std::chrono::milliseconds timeout);
  bool running();
  // Asks the process to end and kills it if it has not within `grace`.
  void Stop(std::chrono::milliseconds grace);
  void Kill();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = true;
};

// Absolute path of a system tool, looked up like a shell would.
std::string FindProgram(const std::string& name);

// Runs a command to its end and answers its exit code and standard output.
int Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        std::string* out = nullptr);

// An X server of its own on a free display number.
class XvfbSession {
 public:
  XvfbSession() = default;
  ~XvfbSession();
  bool Start(int dpi = 96);
  const std::string& display() const { return display_; }
  std::map<std::string, std::string> env() const { return {{"DISPLAY", display_}}; }

 private:
  ChildProcess server_;
  std::string display_;
};

// Environment for programs built with sanitizers: the toolkit's libraries
// keep some allocations for the life of the process.
void AddSanitizerEnv(std::map<std::string, std::string>* env);

// Lines of the in-process log, collected while the object lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  bool Has(const std::string& line) const;
  // Index of the first line equal to `line` at or after `from`; -1 if none.
  int Find(const std::string& line, int from = 0) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Lines of a text file.
std::vector<std::string> Lines(const std::string& text);

}  // namespace zuv::test

#endif  // TESTS_SETUP_SUPPORT_TEST_SUPPORT_H_
