/*
 * Implements the installer's file-system helpers on Windows. Each UTF-8 path is converted with
 * Widen before the wide-character API is called, and results come back through Narrow. Reparse
 * points are handled as objects in their own right: InspectPath reports them as links, and the
 * writers, the deleter and the lister remove them or skip them rather than follow them. Failures
 * come back as false, an empty string, or the thread's last-error code cast to ErrorCode.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>
#include <string>
#include <vector>

#include "setup/platform/file_system.h"
#include "setup/platform/win32/utf16_win32.h"

namespace zuv::platform {

const char kPathSeparator = '\\';

namespace {

// Must be called straight after the failing call, before anything else can reset the thread's
// last-error value.
ErrorCode LastError() {
  return static_cast<ErrorCode>(GetLastError());
}

// A reparse point (symbolic link, junction, mount point) redirects; it is
// reported and removed as itself, never followed.
bool IsReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

std::string ProgramFolder() {
  // GetModuleFileNameW returns the copied length, and a length equal to the buffer size means
  // truncation. So a path of MAX_PATH characters or more gives an empty string.
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return std::string();
  buffer.resize(length);
  // Either slash style ends the folder part. For example, C:\app\setup.exe yields C:\app.
  std::size_t slash = buffer.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : Narrow(buffer.substr(0, slash));
}

ErrorCode CreateFolder(const std::string& path) {
  return CreateDirectoryW(Widen(path).c_str(), nullptr) ? kErrorSuccess : LastError();
}

ErrorCode RemoveEmptyFolder(const std::string& path) {
  return RemoveDirectoryW(Widen(path).c_str()) ? kErrorSuccess : LastError();
}

ErrorCode CreateFolderTree(const std::string& path) {
  // The shell creates every missing level; an existing folder answers 183.
  int result = SHCreateDirectoryExW(nullptr, Widen(path).c_str(), nullptr);
  // Both existence codes are reported as ERROR_ALREADY_EXISTS, so callers compare against one
  // value. Any other code passes through unchanged.
  if (result == ERROR_FILE_EXISTS) result = ERROR_ALREADY_EXISTS;
  return static_cast<ErrorCode>(result);
}

bool SetHiddenAttribute(const std::string& path) {
  // Replaces the whole attribute set with hidden alone, so any read-only or system bit set earlier
  // is cleared.
  return SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool ClearAttributes(const std::string& path) {
  // FILE_ATTRIBUTE_NORMAL clears every attribute, including read-only, which would otherwise make
  // deletes and overwrites fail.
  return SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  // A link at the target is replaced, not written through.
  if (InspectPath(to) == PathKind::kLink && !RemoveLink(to)) return false;
  // FALSE for the fail-if-exists argument lets the copy overwrite an existing ordinary file.
  return CopyFileW(Widen(from).c_str(), Widen(to).c_str(), FALSE) != 0;
}

bool DeleteFileAt(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (IsReparsePoint(attributes)) return RemoveLink(path);
  // A real folder is refused here rather than removed.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  return DeleteFileW(Widen(path).c_str()) != 0;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

PathKind InspectPath(const std::string& path) {
  if (path.empty()) return PathKind::kMissing;
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  if (IsReparsePoint(attributes)) return PathKind::kLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kFolder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::kOther;
  return PathKind::kFile;
}

bool RemoveLink(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (!IsReparsePoint(attributes)) return false;
  // A folder link goes with RemoveDirectory, a file link with DeleteFile;
  // neither reaches what the link points to.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(wide.c_str()) != 0;
  return DeleteFileW(wide.c_str()) != 0;
}

std::FILE* OpenFileForWriting(const std::string& path) {
  // The link is removed first so the new file is created in its place.
  // FILE_FLAG_OPEN_REPARSE_POINT keeps the handle on a link itself if one appears again.
  // CREATE_ALWAYS truncates an existing file.
  if (InspectPath(path) == PathKind::kLink && !RemoveLink(path)) return nullptr;
  HANDLE file =
      CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // A device or pipe is no file to extract into.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return nullptr;
  }
  // On success the handle passes to the C runtime descriptor, and then to the FILE stream. Each
  // failure path closes whichever object still owns it.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "wb");
  if (stream == nullptr) _close(fd);
  return stream;
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries) {
  // A folder that is itself a link is not listed through.
  if (InspectPath(path) != PathKind::kFolder) return false;
  WIN32_FIND_DATAW data = {};
  // Entries come back as the system lists them, including any "." and ".." entries, with no
  // filtering.
  HANDLE find = FindFirstFileW(Widen(path + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  entries->clear();
  do {
    FolderEntry item;
    item.name = Narrow(data.cFileName);
    // A link to a folder is listed as not a folder, so a walk that descends on is_folder does not
    // pass through it.
    item.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                     !IsReparsePoint(data.dwFileAttributes);
    entries->push_back(item);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return true;
}

bool StripToRoot(std::string* path) {
  std::wstring buffer = Widen(*path);
  // PathStripToRootW edits in place, so the buffer is padded to at least MAX_PATH characters. For
  // example, C:\dir\file becomes C:\.
  buffer.resize(std::max<std::size_t>(buffer.size() + 1, MAX_PATH), L'\0');
  if (!PathStripToRootW(&buffer[0])) return false;
  buffer.resize(wcslen(buffer.c_str()));
  *path = Narrow(buffer);
  return true;
}

bool FreeBytesAvailable(const std::string& root, std::uint64_t* bytes) {
  ULARGE_INTEGER available = {};
  // Reports the bytes available to the calling user, which can be less than the disk's total free
  // space when quotas apply.
  if (!GetDiskFreeSpaceExW(Widen(root).c_str(), &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

bool CanonicalizePath(const std::string& path, std::string* out) {
  const std::wstring wide = Widen(path);
  // PathCanonicalizeW writes into a MAX_PATH buffer, so longer input is refused up front. It folds
  // . and .. segments; for example, C:\a\..\b becomes C:\b.
  if (wide.empty() || wide.size() >= MAX_PATH) return false;
  wchar_t buffer[MAX_PATH] = {};
  if (!PathCanonicalizeW(buffer, wide.c_str())) return false;
  *out = Narrow(buffer);
  return true;
}

bool IsAbsolutePath(const std::string& path) {
  // "C:\..." or a share "\\server\share"; "\folder" and "C:folder" depend on
  // the current drive or folder.
  if (path.size() >= 3 && std::iswalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/')) {
    return true;
  }
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
         (path[1] == '\\' || path[1] == '/');
}

bool ResolveExistingPart(const std::string& path, std::string* out) {
  if (!IsAbsolutePath(path)) return false;
  // The longest prefix that exists is resolved by the system; what follows
  // does not exist yet and so cannot hold a link.
  std::wstring existing = Widen(path);
  std::wstring rest;
  // Each pass moves the last component onto the front of rest. For C:\x\new\sub where only C:\x
  // exists, rest becomes sub, then new\sub.
  while (GetFileAttributesW(existing.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::size_t slash = existing.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash < 2) return false;
    std::wstring leaf = existing.substr(slash + 1);
    if (!leaf.empty() && !rest.empty()) leaf += L'\\';
    rest.insert(0, leaf);
    existing.resize(slash);
    // A bare C: would mean the drive's current folder, so the root backslash is put back.
    if (existing.size() == 2 && existing[1] == L':') existing += L'\\';
  }
  HANDLE handle =
      CreateFileW(existing.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  wchar_t buffer[32768];
  DWORD length = GetFinalPathNameByHandleW(handle, buffer, 32768, FILE_NAME_NORMALIZED);
  CloseHandle(handle);
  if (length == 0 || length >= 32768) return false;
  std::wstring real(buffer, length);
  // "\\?\C:\x" is "C:\x"; "\\?\UNC\server\share" is "\\server\share".
  if (real.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    real = L"\\\\" + real.substr(8);
  } else if (real.rfind(L"\\\\?\\", 0) == 0) {
    real = real.substr(4);
  }
  // The part that does not exist is appended as typed. For example, a real path of D:\real\x plus
  // new\sub gives D:\real\x\new\sub.
  if (!rest.empty()) real += (real.back() == L'\\' ? L"" : L"\\") + rest;
  *out = Narrow(real);
  return true;
}

std::string LocalAppDataFolder() {
  PWSTR folder = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
    result = Narrow(folder);
  }
  // The shell's buffer is freed whether or not the call succeeded; CoTaskMemFree accepts null.
  CoTaskMemFree(folder);
  return result;
}

std::vector<std::string> ProtectedProgramFolders() {
  return {"C:\\Program Files", "C:\\Program Files (x86)"};
}

}  // namespace zuv::platform
