/*
 * Provides path helpers over the wide-character system calls. Both readers open through openShared
 * and give up on any handle for which regularFileRefusal returns a reason. readFile gathers the
 * whole file into a string, while readRegularFile passes pieces of at most 1 MiB to a callback.
 * readRegularFile reads no further than the size seen at open, so growth after opening is not
 * read.
 */
#include "platform/path_util.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/path_util_internal.h"
#include "platform/win32/disk_file_internal.h"
#include "platform/win32/utf16.h"

namespace platform {

size_t pageSize() {
  static const size_t kPageSize = [] {
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    // Computed once, on the first call; if the system reports 0, 4096 is used instead.
    return info.dwPageSize > 0 ? static_cast<size_t>(info.dwPageSize) : static_cast<size_t>(4096);
  }();
  return kPageSize;
}

PathKind pathKind(const std::string& path, int* attributes) {
  const DWORD found = GetFileAttributesW(toUtf16(path).c_str());
  // For a missing path attributes is not written; for any other path it must not be null.
  if (found == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  *attributes = static_cast<int>(found);
  return (found & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kOther;
}

int makeDirectory(const std::string& path) {
  if (CreateDirectoryW(toUtf16(path).c_str(), nullptr)) return 0;
  const DWORD error = GetLastError();
  // An existing entry at the path counts as success.
  return error == ERROR_ALREADY_EXISTS ? 0 : static_cast<int>(error);
}

bool isPathSeparator(char c) {
  // The system takes either; callers may build paths with forward slashes.
  return c == '\\' || c == '/';
}

bool isFileExist(const std::string& path) {
  return !path.empty() && GetFileAttributesW(toUtf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool readFile(const std::string& path, std::string* content) {
  // Cleared first; if a read fails partway, the string keeps what came before the failure and
  // false is returned.
  content->clear();
  HANDLE file = openShared(toUtf16(path), GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (regularFileRefusal(file) != nullptr) {
    CloseHandle(file);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, sizeof(buffer), &read, nullptr)) {
      ok = false;
      break;
    }
    // A successful read of zero bytes marks the end of the file.
    if (read == 0) break;
    content->append(buffer, read);
  }
  CloseHandle(file);
  return ok;
}

bool readRegularFile(const std::string& path,
                     const std::function<bool(const char* data, size_t size)>& piece) {
  HANDLE file = openShared(toUtf16(path), GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  if (regularFileRefusal(file) != nullptr || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    CloseHandle(file);
    return false;
  }
  constexpr DWORD kPiece = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  uint64_t left = static_cast<uint64_t>(size.QuadPart);
  bool ok = true;
  // A callback returning false stops the loop and becomes the result.
  while (ok && left > 0) {
    // With 2.5 MiB left, the pieces are 1 MiB, 1 MiB, then 0.5 MiB.
    const DWORD want = static_cast<DWORD>((std::min<uint64_t>)(left, kPiece));
    DWORD read = 0;
    if (!ReadFile(file, buffer.get(), want, &read, nullptr)) {
      ok = false;
      break;
    }
    // Shrunk meanwhile: what is there is all there is.
    if (read == 0) break;
    left -= read;
    ok = piece(buffer.get(), read);
  }
  CloseHandle(file);
  return ok;
}

}  // namespace platform
