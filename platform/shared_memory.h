// A small block of memory shared by name between processes.
#ifndef VANTRY_PLATFORM_SHARED_MEMORY_H_
#define VANTRY_PLATFORM_SHARED_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The named block exists while at least one SharedMemory object, in any
// process, has it open; the last one to close it removes the name, so a later
// openExisting fails with the file-not-found error until someone creates it
// again. A process that dies lets go of its hold like a close would (a name
// whose last holder died is removed by the next process that opens any).
class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Both return 0 or the system's error number. `size` bytes are mapped for
  // reading and writing; a block created here starts zero-filled.
  int createOrOpen(const std::string& name, std::size_t size);
  int openExisting(const std::string& name, std::size_t size);

  void* data() const { return data_; }
  // The first four bytes as one aligned word, read and written whole so that
  // readers need no lock. The block must be open and at least 4 bytes.
  int32_t loadInt32() const;
  void storeInt32(int32_t value);
  bool isOpen() const { return data_ != nullptr; }
  void close();

 private:
  int open(const std::string& name, std::size_t size, bool create);

#if defined(_WIN32)
  void* mapping_ = nullptr;  // the named section; the system removes it with its last handle
#else
  int fd_ = -1;
  std::string system_name_;
#endif
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform

#endif  // VANTRY_PLATFORM_SHARED_MEMORY_H_
