/*
 * Windows counterpart of the installer test support. It converts strings between UTF-8 and UTF-16
 * and provides temporary folders, polling, per-user registry helpers, process lookup by executable
 * name, screen-capture checks, tooltip lookup, and an InstallerSession that runs the installer
 * under a debugger. The thread started by Start creates the process, collects each debug-output
 * string into complete log lines and records the exit code. The test thread reads that data
 * through a shared mutex. Screenshots are polled until the window counts as drawn, then written as
 * PNG with GDI+ into a folder named by an environment variable.
 */
#include "tests/setup/win32/installer_session_win32.h"

#include <commctrl.h>
#include <gdiplus.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace zuv::wintest {

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  // The first call, with no buffer, asks for the length in UTF-16 units. The second fills a string
  // of exactly that size, with no terminator, since the input length is given explicitly.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return std::string();
  // Uses the same two-pass sizing as Widen, counted in UTF-8 bytes.
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

std::wstring NewTempFolder(const std::wstring& prefix) {
  static std::atomic<int> counter{0};
  wchar_t base[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, base);
  for (;;) {
    // Tick count plus a process-wide counter keeps each name distinct. On a clash the loop tries
    // the next counter value, and any other error answers an empty path.
    std::wstring path = std::wstring(base, length) + prefix + std::to_wstring(GetTickCount()) +
                        L"-" + std::to_wstring(counter++);
    if (CreateDirectoryW(path.c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::wstring();
  }
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    // The condition is checked before the deadline, so a zero timeout still evaluates it once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(50);
  }
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, length);
  // The folder of the running test program, from which InstallerSession copies the installer.
  return self.substr(0, self.find_last_of(L"\\/"));
}

bool ReadRegistryString(const std::wstring& key, const std::wstring& name, std::wstring* value) {
  wchar_t buffer[1024];
  // size is in bytes, as RegGetValueW expects, so a value fits only up to 1024 wide characters
  // including its terminator, and RRF_RT_REG_SZ accepts only string values.
  DWORD size = sizeof(buffer);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, buffer,
                   &size) != ERROR_SUCCESS) {
    return false;
  }
  *value = buffer;
  return true;
}

bool WriteRegistryString(const std::wstring& key, const std::wstring& name,
                         const std::wstring& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG result =
      RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return result == ERROR_SUCCESS;
}

void DeleteRegistryKey(const std::wstring& key) {
  // Removes the key with all its subkeys; failures are ignored.
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

std::vector<DWORD> ProcessesNamed(const std::wstring& exe_name) {
  std::vector<DWORD> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    // Compared case-sensitively against the snapshot's executable file name, which carries no
    // folder.
    if (exe_name == entry.szExeFile) found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

void TerminateProcessesNamed(const std::wstring& exe_name) {
  for (DWORD pid : ProcessesNamed(exe_name)) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) continue;
    TerminateProcess(process, 0);
    // Waits up to 10 s for each process to end before moving to the next.
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
}

namespace {

// The screen's pixels, 0x00RRGGBB, top row first.
struct ScreenPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  // Callers must keep x in [0,width) and y in [0,height).
  uint32_t At(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

bool CaptureScreen(ScreenPixels* shot) {
  shot->width = GetSystemMetrics(SM_CXSCREEN);
  shot->height = GetSystemMetrics(SM_CYSCREEN);
  if (shot->width <= 0 || shot->height <= 0) return false;
  shot->pixels.assign(static_cast<size_t>(shot->width) * static_cast<size_t>(shot->height), 0);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, shot->width, shot->height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  // The screen is copied into a memory bitmap first, because GetDIBits reads from a bitmap handle.
  bool copied = BitBlt(memory, 0, 0, shot->width, shot->height, screen, 0, 0, SRCCOPY) != 0;
  // The bitmap is deselected before GetDIBits reads it.
  SelectObject(memory, previous);
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = shot->width;
  format.bmiHeader.biHeight = -shot->height;  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  // Success requires every scan line to be copied.
  copied = copied && GetDIBits(memory, bitmap, 0, static_cast<UINT>(shot->height),
                               shot->pixels.data(), &format, DIB_RGB_COLORS) == shot->height;
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // The top byte is cleared so that pixels compare as 0x00RRGGBB.
  for (uint32_t& pixel : shot->pixels) pixel &= 0xFFFFFFu;
  return copied;
}

bool SavePng(ScreenPixels* shot, const std::string& name) {
  // GDI+ is started once per process on first use. The outcome is remembered, so later calls skip
  // saving if startup failed.
  static const bool gdiplus_started = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;  // kept until the test program exits
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  const char* folder = std::getenv("VANTRY_WINDOWS_ARTIFACTS");
  // Without the artifacts folder variable, nothing is saved and false is returned.
  if (!gdiplus_started || folder == nullptr || folder[0] == '\0') return false;
  // The runner names a Linux folder; Wine shows the root of that file
  // system as drive Z:.
  std::wstring path = Widen(folder);
  // For example /tmp/art becomes Z:/tmp/art, and then a backslash and the file name are appended.
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  path += L"\\" + Widen(name);
  // The stride is four bytes per pixel, matching the 32-bit layout CaptureScreen fills.
  Gdiplus::Bitmap image(shot->width, shot->height, shot->width * 4, PixelFormat32bppRGB,
                        reinterpret_cast<BYTE*>(shot->pixels.data()));
  // The PNG encoder's class, as every system registers it.
  const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
  return image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

// Why `shot` does not show the window drawn at `rect`; empty if it does.
std::string WhyNotDrawn(const ScreenPixels& shot, const RECT& rect) {
  // The window rectangle is clipped to the screen; less than 100 pixels in either direction counts
  // as not shown.
  const RECT on_screen = {std::max(0L, rect.left), std::max(0L, rect.top),
                          std::min<LONG>(shot.width, rect.right),
                          std::min<LONG>(shot.height, rect.bottom)};
  if (on_screen.right - on_screen.left < 100 || on_screen.bottom - on_screen.top < 100) {
    return "the window is not on the screen";
  }
  // The desktop's colour, from the screen corner farthest from the window.
  const bool right_half = rect.left + rect.right > shot.width;
  const bool lower_half = rect.top + rect.bottom > shot.height;
  const uint32_t desktop =
      shot.At(right_half ? 0 : shot.width - 1, lower_half ? 0 : shot.height - 1);
  size_t drawn = 0;
  size_t all = 0;
  for (LONG y = on_screen.top; y < on_screen.bottom; ++y) {
    for (LONG x = on_screen.left; x < on_screen.right; ++x) {
      ++all;
      drawn += shot.At(x, y) != desktop ? 1 : 0;
    }
  }
  // Only the round corners show the desktop through.
  if (drawn * 100 < all * 97) {
    return "only " + std::to_string(drawn * 100 / all) +
           "% of the window's pixels differ from "
           "the desktop's colour " +
           std::to_string(desktop);
  }
  // The pixel 20 pixels in from the clipped top-left corner must be pure white.
  const uint32_t title_bar = shot.At(on_screen.left + 20, on_screen.top + 20);
  if (title_bar != 0xFFFFFFu) {
    return "the title bar is " + std::to_string(title_bar) + ", not white";
  }
  return std::string();
}

}  // namespace

std::string ShownTooltip(HWND window) {
  struct Search {
    DWORD process = 0;
    std::string text;
  } search;
  // Only tooltips of the process that owns window are considered.
  GetWindowThreadProcessId(window, &search.process);
  EnumWindows(
      [](HWND candidate, LPARAM param) -> BOOL {
        auto* found = reinterpret_cast<Search*>(param);
        DWORD process = 0;
        wchar_t class_name[64] = {};
        GetWindowThreadProcessId(candidate, &process);
        if (process != found->process || !IsWindowVisible(candidate) ||
            GetClassNameW(candidate, class_name, 64) == 0 ||
            lstrcmpiW(class_name, TOOLTIPS_CLASSW) != 0) {
          return TRUE;
        }
        // Asked of the window itself: its text is the tip it shows.
        wchar_t text[256] = {};
        DWORD_PTR copied = 0;
        // SMTO_ABORTIFHUNG with a 5 s limit keeps a hung window from blocking the test; copied
        // receives the number of characters returned.
        if (SendMessageTimeoutW(candidate, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text),
                                SMTO_ABORTIFHUNG, 5000, &copied) != 0 &&
            copied > 0) {
          found->text = Narrow(std::wstring(text, copied));
          // Returning FALSE stops the enumeration at the first visible tooltip with text.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.text;
}

bool SaveScreenshotOf(HWND window, const std::string& name, std::chrono::milliseconds timeout,
                      std::string* why) {
  ScreenPixels shot;
  // Each attempt rewrites why, so on time-out it holds the last reason.
  why->clear();
  const bool drawn = WaitFor(
      [&] {
        RECT before = {};
        RECT after = {};
        if (!GetWindowRect(window, &before) || !CaptureScreen(&shot) ||
            !GetWindowRect(window, &after)) {
          *why = "no window or no screen to capture";
          return false;
        }
        // A window that moved while the screen was read is read again.
        if (!EqualRect(&before, &after)) return false;
        *why = WhyNotDrawn(shot, after);
        return why->empty();
      },
      timeout);
  // The last capture is saved even when the window never counted as drawn. A save failure replaces
  // the reason only when drawing had succeeded.
  if (!SavePng(&shot, name)) {
    if (drawn) *why = "could not save " + name;
    return false;
  }
  return drawn;
}

// The installer is copied into a fresh temporary folder, which Debug also uses as its working
// folder.
InstallerSession::InstallerSession() : app_dir_(NewTempFolder(L"zuv-win-")) {
  CopyFileW((OwnFolder() + L"\\ZuvSetup.exe").c_str(), (app_dir_ + L"\\ZuvSetup.exe").c_str(),
            FALSE);
}

InstallerSession::~InstallerSession() {
  // Terminating the process leads the debugger loop to its exit event, after which the join below
  // returns.
  if (process_ != nullptr) TerminateProcess(process_, 1);
  if (debugger_.joinable()) debugger_.join();
  // Processes with that executable name are ended too, whoever started them.
  TerminateProcessesNamed(L"mini_installer.exe");
}

bool InstallerSession::Start(const std::wstring& arguments) {
  std::wstring command_line = L"\"" + app_dir_ + L"\\ZuvSetup.exe\"";
  if (!arguments.empty()) command_line += L" " + arguments;
  // Debug runs on its own thread because it must create the process itself to become its debugger.
  debugger_ = std::thread(&InstallerSession::Debug, this, command_line);
  return WaitFor(
             [this] {
               std::lock_guard<std::mutex> lock(mutex_);
               // Start answers false after 60 s with neither flag set, or as soon as creation
               // failed.
               return started_ || start_failed_;
             },
             std::chrono::seconds(60)) &&
         !start_failed_;
}

// The debugger must be the thread that started the process: it receives
// every debugger-output line, and lets everything else run on.
void InstallerSession::Debug(std::wstring command_line) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // DEBUG_ONLY_THIS_PROCESS makes this thread the debugger of the installer alone, not of the
  // processes it starts.
  if (!CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                      nullptr, app_dir_.c_str(), &startup, &info)) {
    std::lock_guard<std::mutex> lock(mutex_);
    start_failed_ = true;
    return;
  }
  // The thread handle is not needed.
  CloseHandle(info.hThread);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    process_ = info.hProcess;
    started_ = true;
  }
  // If the test program exits, the debugged installer is killed with it.
  DebugSetProcessKillOnExit(TRUE);
  std::string partial;
  for (;;) {
    DEBUG_EVENT event = {};
    // The 100 ms timeout only makes the loop repeat.
    if (!WaitForDebugEvent(&event, 100)) continue;
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case OUTPUT_DEBUG_STRING_EVENT: {
        const OUTPUT_DEBUG_STRING_INFO& text = event.u.DebugString;
        const size_t units = text.nDebugStringLength;
        std::string line;
        if (text.fUnicode) {
          std::wstring wide(units, L'\0');
          SIZE_T read = 0;
          // Read from the debugged process's memory; the string is then cut to the amount actually
          // read.
          ReadProcessMemory(info.hProcess, text.lpDebugStringData, &wide[0],
                            units * sizeof(wchar_t), &read);
          wide.resize(read / sizeof(wchar_t));
          line = Narrow(wide);
        } else {
          line.assign(units, '\0');
          SIZE_T read = 0;
          ReadProcessMemory(info.hProcess, text.lpDebugStringData, &line[0], units, &read);
          line.resize(read);
        }
        while (!line.empty() && line.back() == '\0') line.pop_back();
        // Text is buffered across events, and only complete lines are taken out, so a line split
        // over two output calls arrives whole. For example "a\r\nb" yields the line "a" and keeps
        // "b" for the next event.
        partial += line;
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t feed; (feed = partial.find('\n')) != std::string::npos;) {
          std::string whole = partial.substr(0, feed);
          if (!whole.empty() && whole.back() == '\r') whole.pop_back();
          lines_.push_back(whole);
          partial.erase(0, feed + 1);
        }
        break;
      }
      case EXCEPTION_DEBUG_EVENT:
        // The first breakpoint is the debugger's own; every other exception
        // is the program's to handle.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
          // Passed back so that the program's own handlers see the exception.
          status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case CREATE_PROCESS_DEBUG_EVENT:
        // The debugger receives these file handles and closes them, so none stays open per event.
        if (event.u.CreateProcessInfo.hFile != nullptr)
          CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
        break;
      default:
        break;
    }
    // The exit code is stored before the event is continued, and then the loop ends.
    const bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
    if (exited) {
      std::lock_guard<std::mutex> lock(mutex_);
      exit_code_ = event.u.ExitProcess.dwExitCode;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (exited) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // ended_ is set under the lock after exit_code_, so WaitExit reads the code once it sees ended_.
  ended_ = true;
  CloseHandle(process_);
  process_ = nullptr;
}

int InstallerSession::WaitExit(std::chrono::milliseconds timeout) {
  if (!WaitFor(
          [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            return ended_;
          },
          timeout)) {
    // Answers -1 when the process has not ended in time; it keeps running.
    return -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(exit_code_);
}

std::vector<std::string> InstallerSession::LogLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool InstallerSession::LogHas(const std::string& line) const {
  for (const std::string& l : LogLines()) {
    if (l == line) return true;
  }
  return false;
}

size_t InstallerSession::LogCount(const std::string& prefix) const {
  size_t count = 0;
  // rfind at position 0 tests for a prefix, so count is the number of lines starting with prefix.
  for (const std::string& l : LogLines()) count += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

bool InstallerSession::WaitForLog(const std::string& line,
                                  std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return LogHas(line); }, timeout);
}

HWND InstallerSession::WaitForWindow(std::chrono::milliseconds timeout) const {
  HWND window = nullptr;
  WaitFor(
      [&] {
        // Looks the window up by class and title together.
        window = FindWindowW(L"ZuvSetup", L"ZuvSetup");
        return window != nullptr && IsWindowVisible(window);
      },
      timeout);
  // On time-out this is the last window found, which may be invisible, or null when none was
  // found.
  return window;
}

}  // namespace zuv::wintest
