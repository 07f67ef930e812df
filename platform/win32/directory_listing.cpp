/*
 * Lists a directory's entry names on Windows with FindFirstFileW and FindNextFileW, leaving out .
 * and .., and returns 0 or the system error number, with its text when error is given.
 */
#include "platform/directory_listing.h"

#include <windows.h>

#include "platform/win32/utf16.h"

namespace platform {

int listDirectory(const std::string& path, std::vector<std::string>* names, std::string* error) {
  names->clear();
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW(toUtf16(path + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (error != nullptr) *error = systemErrorText(err);
    return static_cast<int>(err);
  }
  DWORD err = 0;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    names->push_back(toUtf8(name));
  } while (FindNextFileW(find, &entry));
  err = GetLastError();
  FindClose(find);
  // The loop stops on any FindNextFileW failure; only ERROR_NO_MORE_FILES means every entry was
  // read.
  if (err == ERROR_NO_MORE_FILES) return 0;
  if (error != nullptr) *error = systemErrorText(err);
  return static_cast<int>(err);
}

}  // namespace platform
