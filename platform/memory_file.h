// A file mapped whole into memory, read-write and shared with other processes.
// Its size is always a whole number of pages; it can grow, shrink and flush.
// A file opened read-only is mapped for reading only, as long as it is, and
// can be neither resized nor written.
#ifndef PLATFORM_MEMORY_FILE_H_
#define PLATFORM_MEMORY_FILE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/disk_file.h"

namespace platform {

enum SyncFlag : int { kSyncAsync = 0, kSyncSync = 1 };

class MemoryFile {
 public:
  // Opens the file and maps it with at least `expectedCapacity` bytes. With
  // `allowReadOnly` a file this user may only read is mapped read-only.
  MemoryFile(std::string path, size_t expectedCapacity, bool allowReadOnly = false);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Opens (again) and maps the file, growing it to whole pages first.
  void reloadFromFile(size_t expectedCapacity);
  // Resizes to `size` rounded up to whole pages; new bytes read as zero.
  // On failure the old size and mapping stay in place. A file is not shrunk
  // while another MemoryFile, in this process or another, has it open: no
  // mapping may ever reach past the file's end.
  bool truncate(size_t size);
  // kSyncSync also forces the file's buffers to the disk.
  bool msync(SyncFlag flag);
  // Unmaps and closes; a later reloadFromFile maps again.
  void clearMemoryCache();

  // True once after an access to the mapping faulted because the file was
  // cut short behind this process's back (another program ignoring the
  // locks): the faulting pages and all after them read as zeros, and writes
  // to them are lost, until remap(). A memory read, no system call; the
  // owner calls it under the lock it guards the mapping with.
  bool takeFault();
  // Maps the file again at its length now (grown back to whole pages when
  // writable), keeping it open and so keeping the locks held on it.
  void remap();

  // Length on disk now (0 if unknown): notices resizes by other processes.
  size_t getActualFileSize() const;

  uint8_t* getMemory() const { return memory_; }
  size_t getFileSize() const { return size_; }
  bool isFileValid() const { return file_.isOpen() && size_ > 0 && memory_ != nullptr; }
  bool isReadOnly() const { return file_.isReadOnly(); }
  const DiskFile& diskFile() const { return file_; }
  const std::string& path() const { return file_.path(); }

 private:
  void doCleanMemoryCache(bool forceCloseFile);
  // The system's part, one implementation per system.
  bool mmapFile();
  void unmapView(size_t mappedSize);
  bool setFileLength(size_t size);
  bool zeroFill(size_t start, size_t size);
  // Marks the file as mapped here (shared, waiting), or takes that mark for
  // this MemoryFile alone before shrinking it (exclusive, not waiting: false
  // while another MemoryFile, in any process, has the file open).
  bool markInUse(bool alone);

  DiskFile file_;
  bool allowReadOnly_;
  uint8_t* memory_ = nullptr;
  size_t size_ = 0;
  // Raised by the bus error handler (Linux); faultsSeen_ is what takeFault
  // last answered for.
  std::atomic<uint32_t> faults_{0};
  uint32_t faultsSeen_ = 0;
#if defined(_WIN32)
  void* mapping_ = nullptr;  // the file-mapping object behind memory_
#endif
};

}  // namespace platform

#endif  // PLATFORM_MEMORY_FILE_H_
