/*
 * Contains the Windows system helpers. Debug text goes to an attached debugger, and the command
 * line is split by the shell's quoting rules. Resources are located in the running executable's
 * own module, and the folder picker is the shell's browse dialog.
 */
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "setup/platform/system.h"
#include "setup/platform/win32/utf16_win32.h"

namespace zuv::platform {

namespace {

bool FindResourceOfType(int id, LPCWSTR type, ResourceData* out) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, found);
  // Found but not loadable: the caller tells the two apart by the null data.
  out->data = loaded != nullptr ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
  // The pointer from LockResource stays valid for the life of the module, so no unlock or free
  // follows.
  out->size = static_cast<std::size_t>(SizeofResource(module, found));
  return true;
}

}  // namespace

void DebugOutput(const std::string& text) {
  OutputDebugStringW(Widen(text).c_str());
}

bool ProcessCommandLine(std::vector<std::string>* arguments) {
  int count = 0;
  // CommandLineToArgvW applies the standard quoting rules, so a quoted path containing spaces
  // stays one argument.
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return false;
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(Narrow(argv[i]));
  LocalFree(argv);
  *arguments = result;
  return true;
}

bool FindDataResource(int id, ResourceData* out) {
  return FindResourceOfType(id, MAKEINTRESOURCEW(10) /* RT_RCDATA */, out);
}

bool FindIconResource(int id, ResourceData* out) {
  // The icon group: its directory names the images of every size.
  return FindResourceOfType(id, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, out);
}

bool PickFolder(const std::string& title, std::string* folder) {
  const std::wstring wide_title = Widen(title);
  BROWSEINFOW info = {};
  info.lpszTitle = wide_title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;  // 65
  PIDLIST_ABSOLUTE picked = SHBrowseForFolderW(&info);
  if (picked == nullptr) return false;
  wchar_t path[MAX_PATH] = {};
  // The item list is freed even when it names a virtual location that has no file-system path.
  bool ok = SHGetPathFromIDListW(picked, path) != 0;
  CoTaskMemFree(picked);
  if (ok) *folder = Narrow(path);
  return ok;
}

}  // namespace zuv::platform
