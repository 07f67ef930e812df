// What the store's test support needs from Windows: temporary folders,
// process ids and child processes with pipes.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/tavo/support/test_support.h"

namespace tavo_test {

namespace {

std::wstring widen(const std::string& text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

std::string narrow(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length,
                      nullptr, nullptr);
  return out;
}

// One argument as the C runtime of the child splits the command line again.
std::wstring quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      backslashes++;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::string ownFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, length);
  return narrow(self.substr(0, self.find_last_of(L"\\/")));
}

}  // namespace

TempDir::TempDir(const std::string& base) {
  static std::atomic<int> counter{0};
  std::wstring folder;
  if (base.empty()) {
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0) throw std::runtime_error("no temporary folder");
    folder.assign(temp, length);
  } else {
    folder = widen(base) + L"\\";
  }
  for (int attempt = 0; attempt < 100; attempt++) {
    std::wstring path = folder + L"tavo-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount());
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = narrow(path);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// Stores stay open until the process ends, and Windows keeps the files of an
// open store. Wine even stalls listing a folder whose open files were deleted.
// The folder lies in the test prefix's temporary folder, which the runner
// removes as a whole.
TempDir::~TempDir() = default;

int64_t currentProcessId() {
  return GetCurrentProcessId();
}

// Nobody can open a file for themselves alone while any handle or mapping
// of it is open; this process is the only one touching the test's files.
bool isOpenHere(const std::string& path) {
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Built beside the tests.
std::string helperPath() {
  return ownFolder() + "\\tavo_test_helper.exe";
}

Child::Child(const std::vector<std::string>& argv, bool mergeStderr) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE childIn = nullptr;
  HANDLE childOut = nullptr;
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  if (!CreatePipe(&childIn, &in, &inherit, 0) || !CreatePipe(&out, &childOut, &inherit, 0)) {
    throw std::runtime_error("pipe failed");
  }
  // Only the child's ends are inherited.
  SetHandleInformation(in, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
  std::wstring commandLine;
  for (const auto& arg : argv) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += quote(widen(arg));
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  startup.hStdError = mergeStderr ? childOut : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  const BOOL started = CreateProcessW(widen(argv[0]).c_str(), &commandLine[0], nullptr, nullptr,
                                      TRUE, 0, nullptr, nullptr, &startup, &info);
  CloseHandle(childIn);
  CloseHandle(childOut);
  if (!started) {
    CloseHandle(in);
    CloseHandle(out);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  in_ = in;
  out_ = out;
}

Child::~Child() {
  if (in_ != nullptr) CloseHandle(in_);
  if (out_ != nullptr) CloseHandle(out_);
  if (process_ != nullptr) {
    if (status_ < 0) {
      TerminateProcess(process_, 128 + SIGKILL);
      WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
  }
}

bool Child::readLine(std::string* line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      // The child's C runtime ends its lines with CR LF.
      size_t end = newline > 0 && buffer_[newline - 1] == '\r' ? newline - 1 : newline;
      *line = buffer_.substr(0, end);
      buffer_.erase(0, newline + 1);
      return true;
    }
    DWORD available = 0;
    if (!PeekNamedPipe(out_, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    char chunk[4096];
    DWORD n = 0;
    if (!ReadFile(out_, chunk, sizeof(chunk) < available ? sizeof(chunk) : available, &n,
                  nullptr) ||
        n == 0) {
      return false;
    }
    buffer_.append(chunk, n);
  }
}

void Child::writeLine(const std::string& line) {
  std::string text = line + "\n";
  DWORD written = 0;
  if (!WriteFile(in_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size()) {
    throw std::runtime_error("write to child failed");
  }
}

int Child::wait(int timeoutMs) {
  if (status_ >= 0) return status_;
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) return -1;
  status_ = static_cast<int>(code);
  return status_;
}

int64_t Child::pid() const {
  return static_cast<int64_t>(GetProcessId(process_));
}

void Child::kill(int signal) {
  // The exit status a process killed by `signal` shows on POSIX systems.
  TerminateProcess(process_, 128 + static_cast<UINT>(signal));
}

}  // namespace tavo_test
