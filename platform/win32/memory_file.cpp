#include "platform/memory_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/platform_log.h"

namespace platform {

namespace {

bool seekTo(HANDLE file, size_t offset) {
  LARGE_INTEGER position = {};
  position.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

bool MemoryFile::mmapFile() {
  const bool readOnly = file_.isReadOnly();
  const auto size = static_cast<unsigned long long>(size_);  // NOLINT(google-runtime-int)
  HANDLE mapping = CreateFileMappingW(
      file_.handle(), nullptr, readOnly ? PAGE_READONLY : PAGE_READWRITE,
      static_cast<DWORD>(size >> 32), static_cast<DWORD>(size & 0xFFFFFFFFu), nullptr);
  if (mapping == nullptr) {
    PLATFORM_LOG(kLogError, "mmap", "fail to CreateFileMapping [%s], %lu", path().c_str(),
                 GetLastError());
    memory_ = nullptr;
    return false;
  }
  void* view = MapViewOfFile(mapping, readOnly ? FILE_MAP_READ : FILE_MAP_ALL_ACCESS, 0, 0, size_);
  if (view == nullptr) {
    PLATFORM_LOG(kLogError, "mmap", "fail to mmap [%s], %lu", path().c_str(), GetLastError());
    CloseHandle(mapping);
    memory_ = nullptr;
    return false;
  }
  mapping_ = mapping;
  memory_ = static_cast<uint8_t*>(view);
  PLATFORM_LOG(kLogInfo, "mmap", "mmap to address [%p], [%s]", view, path().c_str());
  // Touching the first page brings the mapping in now rather than at the
  // first store operation.
  PLATFORM_LOG(kLogInfo, "mmap", "First byte of the file: %c", static_cast<char>(memory_[0]));
  return true;
}

void MemoryFile::unmapView(size_t /*mappedSize*/) {
  if (memory_ != nullptr && !UnmapViewOfFile(memory_)) {
    PLATFORM_LOG(kLogError, "truncate", "fail to munmap [%s], %lu", path().c_str(), GetLastError());
  }
  memory_ = nullptr;
  if (mapping_ != nullptr) CloseHandle(mapping_);
  mapping_ = nullptr;
}

// Windows itself refuses to cut off what another process maps (see
// setFileLength), so there is nothing to mark.
bool MemoryFile::markInUse(bool /*alone*/) {
  return true;
}

bool MemoryFile::setFileLength(size_t size) {
  if (!seekTo(file_.handle(), size)) {
    PLATFORM_LOG(kLogError, "ftruncate", "fail to SetFilePointer:%lu", GetLastError());
    return false;
  }
  // Refused (ERROR_USER_MAPPED_FILE) while another process maps a part that
  // would be cut off; the caller keeps the old size then.
  if (!SetEndOfFile(file_.handle())) {
    PLATFORM_LOG(kLogError, "ftruncate", "fail to SetEndOfFile:%lu", GetLastError());
    return false;
  }
  return true;
}

bool MemoryFile::zeroFill(size_t start, size_t size) {
  // Written rather than left sparse, so that a full disk fails here and not
  // as an access violation on a later write through the mapping.
  HANDLE file = file_.handle();
  if (!seekTo(file, start)) {
    PLATFORM_LOG(kLogError, "zeroFillFile", "fail to lseek fd[%p], error:%lu", file,
                 GetLastError());
    return false;
  }
  static const char kZeros[4096] = {};
  size_t done = 0;
  while (done < size) {
    const auto chunk = static_cast<DWORD>(std::min(sizeof(kZeros), size - done));
    DWORD written = 0;
    if (!WriteFile(file, kZeros, chunk, &written, nullptr) || written == 0) {
      PLATFORM_LOG(kLogError, "zeroFillFile", "fail to write fd[%p], error:%lu", file,
                   GetLastError());
      return false;
    }
    done += written;
  }
  return true;
}

bool MemoryFile::msync(SyncFlag flag) {
  if (memory_ == nullptr) return false;
  if (file_.isReadOnly()) return true;
  if (!FlushViewOfFile(memory_, size_)) {
    PLATFORM_LOG(kLogError, "msync", "fail to FlushViewOfFile [%s]:%lu", path().c_str(),
                 GetLastError());
    return false;
  }
  if (flag == kSyncSync && !FlushFileBuffers(file_.handle())) {
    PLATFORM_LOG(kLogError, "msync", "fail to FlushFileBuffers [%s]:%lu", path().c_str(),
                 GetLastError());
    return false;
  }
  return true;
}

}  // namespace platform
