/*
 * Opens, measures, writes and removes disk files on Windows through wide-character paths.
 * DiskFile::open shares its handle with every other opener and refuses anything but a plain
 * regular file. writeNewFile replaces a file wholesale from byte ranges, and relies on removeFile
 * treating an absent file as already removed.
 */
#include "platform/disk_file.h"

#include <windows.h>

#include "platform/platform_log.h"
#include "platform/win32/disk_file_internal.h"
#include "platform/win32/utf16.h"

namespace platform {

const FileHandle kInvalidFileHandle = INVALID_HANDLE_VALUE;

// Shared with every other opener, deleting included, so that another process
// may remove or replace the file while this one has it open. A link or other
// reparse point at the path is opened itself, never followed, and refused
// below. The handle is not inherited by programs this process starts.
HANDLE openShared(const std::wstring& path, DWORD access, DWORD disposition) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}

// Returns null for a regular disk file, or else a short reason for open's log; a failed
// information query also counts as a refusal.
const char* regularFileRefusal(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return "not a regular file";
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(handle, &info)) return "not a regular file";
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "a link, not a file";
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "not a regular file";
  return nullptr;
}

bool DiskFile::open(bool allowReadOnly) {
  if (isOpen()) return true;
  readOnly_ = false;
  const std::wstring path = toUtf16(path_);
  HANDLE handle = openShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  // Only an access-denied error leads to the read-only retry, and that retry uses OPEN_EXISTING,
  // so it never creates the file.
  if (handle == INVALID_HANDLE_VALUE && allowReadOnly && GetLastError() == ERROR_ACCESS_DENIED) {
    handle = openShared(path, GENERIC_READ, OPEN_EXISTING);
    readOnly_ = handle != INVALID_HANDLE_VALUE;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    PLATFORM_LOG(kLogError, "open", "fail to open:[%s], %lu", path_.c_str(), GetLastError());
    return false;
  }
  // The checks run on the opened handle itself, and a link was opened rather than followed, so the
  // attributes are the link's own.
  const char* refusal = regularFileRefusal(handle);
  if (refusal != nullptr) {
    PLATFORM_LOG(kLogError, "open", "refusing [%s]: %s", path_.c_str(), refusal);
    CloseHandle(handle);
    readOnly_ = false;
    return false;
  }
  handle_ = handle;
  PLATFORM_LOG(kLogInfo, "open", "open fd[%p], %s%s", handle_, path_.c_str(),
               readOnly_ ? " (read-only)" : "");
  return true;
}

bool DiskFile::close() {
  if (!isOpen()) return true;
  PLATFORM_LOG(kLogInfo, "close", "closing fd[%p], %s", handle_, path_.c_str());
  if (!CloseHandle(handle_)) {
    PLATFORM_LOG(kLogError, "close", "fail to close [%s], %lu", path_.c_str(), GetLastError());
    return false;
  }
  // The handle is reset only after CloseHandle succeeds; when it fails, the object still counts as
  // open.
  handle_ = kInvalidFileHandle;
  readOnly_ = false;
  return true;
}

bool DiskFile::length(size_t* size) const {
  LARGE_INTEGER length = {};
  // Fails when not open or when the query fails, and then leaves *size untouched.
  if (!isOpen() || !GetFileSizeEx(handle_, &length)) return false;
  *size = static_cast<size_t>(length.QuadPart);
  return true;
}

bool writeNewFile(const std::string& path, const ByteRange* ranges, size_t count, bool sync) {
  // The old file goes first because CREATE_NEW fails on an existing name; sharing mode 0 keeps
  // other openers out while the file is written.
  if (!removeFile(path)) return false;
  const std::wstring wide = toUtf16(path);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    PLATFORM_LOG(kLogError, "writeNewFile", "fail to create [%s], %lu", path.c_str(),
                 GetLastError());
    return false;
  }
  bool ok = true;
  for (size_t i = 0; ok && i < count; i++) {
    const auto* bytes = static_cast<const char*>(ranges[i].data);
    size_t left = ranges[i].size;
    while (ok && left > 0) {
      // WriteFile takes a DWORD count, so each call writes at most 0x40000000 bytes; a 3 GiB range
      // needs at least three calls, and a write of zero bytes counts as failure.
      const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
      DWORD written = 0;
      ok = WriteFile(file, bytes, chunk, &written, nullptr) && written > 0;
      bytes += written;
      left -= written;
    }
  }
  if (!ok)
    PLATFORM_LOG(kLogError, "writeNewFile", "fail to write [%s], %lu", path.c_str(),
                 GetLastError());
  if (ok && sync && !FlushFileBuffers(file)) {
    PLATFORM_LOG(kLogError, "writeNewFile", "fail to sync [%s], %lu", path.c_str(), GetLastError());
    ok = false;
  }
  CloseHandle(file);
  // A failed write or sync deletes the partial file, so the path is left absent rather than
  // half-written.
  if (!ok) DeleteFileW(wide.c_str());
  return ok;
}

bool removeFile(const std::string& path) {
  // A link is removed itself, never what it points to.
  if (DeleteFileW(toUtf16(path).c_str())) return true;
  const DWORD error = GetLastError();
  // A missing file or directory counts as success, which lets writeNewFile call this on paths that
  // do not exist yet.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  PLATFORM_LOG(kLogError, "removeFile", "fail to remove [%s], %lu", path.c_str(), error);
  return false;
}

}  // namespace platform
