// Stand-in for the product's setup program on Windows. It installs the
// application it carries (data resource 1) into the folder it runs from,
// leaves an uninstaller at 129.0.6668.0\Installer\setup.exe, keeps running
// for a while and exits. ZUV_MINI_INSTALLER_SECONDS sets the while (default
// 5); run as "setup.exe" it uninstalls instead. It reports to the file
// ZUV_MINI_INSTALLER_LOG names (appended to), else nowhere.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

void Report(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  const wchar_t* path = _wgetenv(L"ZUV_MINI_INSTALLER_LOG");
  if (n < 0 || path == nullptr || path[0] == L'\0') return;
  HANDLE log = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(log, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  CloseHandle(log);
}

std::wstring Folder(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// Written beside the target and moved over it, so that a failed write leaves
// no torn program.
bool WriteWholeFile(const std::wstring& path, const void* data, DWORD size) {
  const std::wstring temp = path + L".part";
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, data, size, &written, nullptr) && written == size;
  ok = CloseHandle(file) && ok;
  if (ok) ok = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

int Uninstall(const std::wstring& self) {
  // setup.exe sits in <install>\129.0.6668.0\Installer\.
  const std::wstring app = Folder(Folder(Folder(self))) + L"\\zuv.marlet.exe";
  const bool removed = DeleteFileW(app.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
  Report("mini_installer: removed the application: %s\n", removed ? "yes" : "no");
  return removed ? 0 : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  const std::wstring self(buffer, length);
  const std::wstring name = self.substr(self.find_last_of(L"\\/") + 1);
  if (_wcsicmp(name.c_str(), L"setup.exe") == 0) return Uninstall(self);

  const std::wstring folder = Folder(self);
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
  if (loaded == nullptr || !WriteWholeFile(folder + L"\\zuv.marlet.exe", LockResource(loaded),
                                           SizeofResource(instance, found))) {
    Report("mini_installer: cannot write the application\n");
    return 1;
  }
  const std::wstring installer = folder + L"\\129.0.6668.0\\Installer";
  CreateDirectoryW((folder + L"\\129.0.6668.0").c_str(), nullptr);
  CreateDirectoryW(installer.c_str(), nullptr);
  if (!CopyFileW(self.c_str(), (installer + L"\\setup.exe").c_str(), FALSE)) {
    Report("mini_installer: cannot write the uninstaller\n");
    return 1;
  }
  double seconds = 5.0;
  if (const wchar_t* value = _wgetenv(L"ZUV_MINI_INSTALLER_SECONDS")) {
    wchar_t* end = nullptr;
    const double parsed = std::wcstod(value, &end);
    if (end != value && parsed >= 0 && parsed < 3600) seconds = parsed;
  }
  Report("mini_installer: installed, running %.1f s\n", seconds);
  Sleep(static_cast<DWORD>(seconds * 1000));
  Report("mini_installer: finished\n");
  return 0;
}
