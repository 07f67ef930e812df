#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// POSIX names are one component with a leading slash; Windows-style names may
// carry a "Global\" namespace, which has no meaning here.
std::string systemName(const std::string& name) {
  std::string out = "/";
  for (char c : name) out += (c == '\\' || c == '/') ? '_' : c;
  return out;
}

int flockRetry(int fd, int op) {
  while (::flock(fd, op) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

SharedMemory::~SharedMemory() {
  close();
}

int SharedMemory::createOrOpen(const std::string& name, std::size_t size) {
  return open(name, size, true);
}

int SharedMemory::openExisting(const std::string& name, std::size_t size) {
  return open(name, size, false);
}

int SharedMemory::open(const std::string& name, std::size_t size, bool create) {
  close();
  if (size == 0) return EINVAL;
  const std::string sys = systemName(name);
  // A closing last holder may remove the name between our open and our hold;
  // the hold is only good when the name still leads to the object we hold.
  for (int attempt = 0; attempt < 64; ++attempt) {
    int fd = ::shm_open(sys.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return errno;
    int err = flockRetry(fd, LOCK_SH);
    if (err != 0) {
      ::close(fd);
      return err;
    }
    struct stat held {};
    struct stat named {};
    int check = ::shm_open(sys.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (check < 0) {
      err = errno;
      ::close(fd);
      if (err == ENOENT && create) continue;
      return err;
    }
    bool same = ::fstat(fd, &held) == 0 && ::fstat(check, &named) == 0 &&
                held.st_ino == named.st_ino && held.st_dev == named.st_dev;
    ::close(check);
    if (!same) {
      ::close(fd);
      if (!create) return ENOENT;
      continue;
    }
    if (static_cast<std::size_t>(held.st_size) < size &&
        ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      err = errno;
      ::close(fd);
      return err;
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      err = errno;
      ::close(fd);
      return err;
    }
    fd_ = fd;
    data_ = p;
    size_ = size;
    system_name_ = sys;
    return 0;
  }
  return EAGAIN;
}

int32_t SharedMemory::loadInt32() const {
  return __atomic_load_n(static_cast<const int32_t*>(data_), __ATOMIC_SEQ_CST);
}

void SharedMemory::storeInt32(int32_t value) {
  __atomic_store_n(static_cast<int32_t*>(data_), value, __ATOMIC_SEQ_CST);
}

void SharedMemory::close() {
  if (data_ != nullptr) {
    ::munmap(data_, size_);
    data_ = nullptr;
  }
  if (fd_ >= 0) {
    // Only the last holder gets the exclusive hold; it takes the name away.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) ::shm_unlink(system_name_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
  size_ = 0;
}

}  // namespace platform
