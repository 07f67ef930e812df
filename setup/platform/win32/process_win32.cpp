/*
 * Contains the Windows process helpers. A Toolhelp snapshot lists running processes by id and
 * executable name. ProcessHandle wraps an OpenProcess handle that carries only the one access
 * right needed, for querying or for ending the process. ShellOpen hands a file to the shell, and
 * RaiseWindowToTopmost hands a window to the window manager.
 */
#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "setup/platform/process.h"
#include "setup/platform/win32/utf16_win32.h"

namespace zuv::platform {

bool SnapshotProcesses(std::vector<ProcessEntry>* processes) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  processes->clear();
  PROCESSENTRY32W entry = {};
  // dwSize must be set before Process32FirstW, or the enumeration fails.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    ProcessEntry item;
    item.pid = static_cast<long>(entry.th32ProcessID);  // NOLINT(google-runtime-int)
    item.exe_name = Narrow(entry.szExeFile);
    processes->push_back(item);
  }
  CloseHandle(snapshot);
  return true;
}

ProcessHandle::~ProcessHandle() {
  Close();
}

bool ProcessHandle::Open(long pid, bool terminate) {  // NOLINT(google-runtime-int)
  // Reopening first releases any handle already held, and a failed open leaves the object empty.
  Close();
  if (pid <= 0) return false;
  // Only one right is requested, so a handle opened for terminating cannot query, and one opened
  // for querying cannot terminate.
  HANDLE process = OpenProcess(terminate ? PROCESS_TERMINATE : PROCESS_QUERY_INFORMATION, FALSE,
                               static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  handle_ = process;
  return true;
}

bool ProcessHandle::Terminate() {
  return handle_ != nullptr && TerminateProcess(static_cast<HANDLE>(handle_), 0) != 0;
}

void ProcessHandle::Close() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

long ShellOpen(const std::string& path) {  // NOLINT(google-runtime-int)
  // The shell starts the program with none of this process's handles: every
  // handle the installer opens is created non-inheritable.
  HINSTANCE result =
      ShellExecuteW(nullptr, L"open", Widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW returns a pseudo instance handle whose value is the status code, so the cast
  // yields the number compared against 32.
  return static_cast<long>(reinterpret_cast<INT_PTR>(result));  // NOLINT(google-runtime-int)
}

bool RaiseWindowToTopmost(const std::string& title) {
  HWND window = FindWindowW(nullptr, Widen(title).c_str());
  if (window == nullptr) return false;
  // With SWP_NOMOVE and SWP_NOSIZE the zero position and size are ignored, and only the z-order
  // changes.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return true;
}

}  // namespace zuv::platform
