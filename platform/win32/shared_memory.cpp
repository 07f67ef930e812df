#include "platform/shared_memory.h"

#include <windows.h>

#include <cerrno>

#include "platform/win32/utf16.h"

namespace platform {

// A named section backed by the paging file: created zero-filled, and gone
// with the last handle in any process, a dead process's included.
int SharedMemory::open(const std::string& name, std::size_t size, bool create) {
  close();
  if (size == 0) return EINVAL;
  const std::wstring wide = toUtf16(name);
  const auto bytes = static_cast<unsigned long long>(size);  // NOLINT(google-runtime-int)
  HANDLE mapping = create
                       ? CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                            static_cast<DWORD>(bytes >> 32),
                                            static_cast<DWORD>(bytes & 0xFFFFFFFFu), wide.c_str())
                       : OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, wide.c_str());
  if (mapping == nullptr) return static_cast<int>(GetLastError());
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (view == nullptr) {
    const int err = static_cast<int>(GetLastError());
    CloseHandle(mapping);
    return err;
  }
  mapping_ = mapping;
  data_ = view;
  size_ = size;
  return 0;
}

void SharedMemory::close() {
  if (data_ != nullptr) {
    UnmapViewOfFile(data_);
    data_ = nullptr;
  }
  if (mapping_ != nullptr) {
    CloseHandle(mapping_);
    mapping_ = nullptr;
  }
  size_ = 0;
}

}  // namespace platform
