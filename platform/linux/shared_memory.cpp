/*
 * Maps a named shared object for reading and writing. acquire opens or creates it, ftruncate grows
 * it when it is shorter than the size asked for, and then it is mapped; close unmaps it and
 * releases it. On any failure the hold is given back and the error code returned, leaving nothing
 * open.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/named_object.h"

namespace platform {

int SharedMemory::open(const std::string& name, std::size_t size, bool create) {
  close();
  // A zero size is refused with EINVAL before anything is opened.
  if (size == 0) return EINVAL;
  const std::string sys = named_object::systemName(name);
  const int fd = named_object::acquire(sys, create);
  if (fd < 0) return -fd;
  struct stat held {};
  int err = ::fstat(fd, &held) == 0 ? 0 : errno;
  // Only ever grown: a larger object keeps its size, and only the requested size is mapped.
  if (err == 0 && static_cast<std::size_t>(held.st_size) < size &&
      ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    err = errno;
  }
  void* p =
      err == 0 ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (p == MAP_FAILED) {
    if (err == 0) err = errno;
    named_object::release(fd, sys);
    return err;
  }
  fd_ = fd;
  data_ = p;
  size_ = size;
  system_name_ = sys;
  return 0;
}

void SharedMemory::close() {
  if (data_ != nullptr) {
    ::munmap(data_, size_);
    data_ = nullptr;
  }
  named_object::release(fd_, system_name_);
  fd_ = -1;
  size_ = 0;
}

}  // namespace platform
