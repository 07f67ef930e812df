// A copy of ZuvSetup.exe in a folder of its own under the test's Wine prefix,
// started as a debuggee so that its debugger output (the installer's log)
// is collected.
#ifndef TESTS_SETUP_WIN32_INSTALLER_SESSION_WIN32_H_
#define TESTS_SETUP_WIN32_INSTALLER_SESSION_WIN32_H_

#include <windows.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuv::wintest {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
// A fresh folder under the system's temporary folder.
std::wstring NewTempFolder(const std::wstring& prefix);
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
// The folder of this test program (the build puts ZuvSetup.exe beside it).
std::wstring OwnFolder();

// Registry values under HKEY_CURRENT_USER.
bool ReadRegistryString(const std::wstring& key, const std::wstring& name, std::wstring* value);
bool WriteRegistryString(const std::wstring& key, const std::wstring& name,
                         const std::wstring& value);
void DeleteRegistryKey(const std::wstring& key);

// Processes of this Wine prefix by executable name.
std::vector<DWORD> ProcessesNamed(const std::wstring& exe_name);
void TerminateProcessesNamed(const std::wstring& exe_name);

// The text of the visible tooltip window of the process that owns `window`;
// empty when none shows.
std::string ShownTooltip(HWND window);

// Waits until `window` shows on the screen at its place, drawn (its pixels
// are not the desktop's and its top left is its white title bar), and saves
// the whole screen as a PNG in the test artefacts folder. False, with the
// reason in `why`, if the window was not seen drawn in time; the last shot is
// saved all the same.
bool SaveScreenshotOf(HWND window, const std::string& name, std::chrono::milliseconds timeout,
                      std::string* why);

class InstallerSession {
 public:
  InstallerSession();
  ~InstallerSession();
  InstallerSession(const InstallerSession&) = delete;
  InstallerSession& operator=(const InstallerSession&) = delete;

  const std::wstring& app_dir() const { return app_dir_; }
  std::wstring staging() const { return app_dir_ + L"\\.ZuvSetupTemp"; }

  bool Start(const std::wstring& arguments = L"");
  // Exit code, or -1 if the process has not ended within the time.
  int WaitExit(std::chrono::milliseconds timeout);
  std::vector<std::string> LogLines() const;
  bool LogHas(const std::string& line) const;
  size_t LogCount(const std::string& prefix) const;
  bool WaitForLog(const std::string& line, std::chrono::milliseconds timeout) const;
  HWND WaitForWindow(std::chrono::milliseconds timeout) const;

 private:
  void Debug(std::wstring command_line);

  std::wstring app_dir_;
  std::thread debugger_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  HANDLE process_ = nullptr;
  bool started_ = false;
  bool start_failed_ = false;
  bool ended_ = false;
  DWORD exit_code_ = 0;
};

}  // namespace zuv::wintest

#endif  // TESTS_SETUP_WIN32_INSTALLER_SESSION_WIN32_H_
