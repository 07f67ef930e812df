#include "platform/linux/named_object.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {
namespace named_object {

namespace {

constexpr char kPrefix[] = "vantry.";

int flockRetry(int fd, int op) {
  while (::flock(fd, op) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Removes the name when no one holds the object behind it.
void removeIfUnheld(const std::string& name) {
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::shm_unlink(name.c_str());
  ::close(fd);
}

// Objects whose last user was killed: nobody else would ever remove them.
void removeStale() {
  DIR* dir = ::opendir("/dev/shm");
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, kPrefix, sizeof(kPrefix) - 1) == 0) {
      removeIfUnheld(std::string("/") + entry->d_name);
    }
  }
  ::closedir(dir);
}

}  // namespace

std::string systemName(const std::string& name) {
  std::string out = std::string("/") + kPrefix;
  for (char c : name) out += (c == '\\' || c == '/') ? '_' : c;
  return out;
}

int acquire(const std::string& systemName, bool create) {
  static std::once_flag swept;
  std::call_once(swept, removeStale);
  // A closing last holder may remove the name between our open and our hold;
  // the hold is only good when the name still leads to the object we hold.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int fd =
        ::shm_open(systemName.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return -errno;
    int err = flockRetry(fd, LOCK_SH);
    if (err != 0) {
      ::close(fd);
      return -err;
    }
    const int check = ::shm_open(systemName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (check < 0) {
      err = errno;
      ::close(fd);
      if (err == ENOENT && create) continue;
      return -err;
    }
    struct stat held {};
    struct stat named {};
    const bool same = ::fstat(fd, &held) == 0 && ::fstat(check, &named) == 0 &&
                      held.st_ino == named.st_ino && held.st_dev == named.st_dev;
    ::close(check);
    if (same) return fd;
    ::close(fd);
    if (!create) return -ENOENT;
  }
  return -EAGAIN;
}

void release(int fd, const std::string& systemName) {
  if (fd < 0) return;
  // Only the last holder gets the exclusive hold; it takes the name away.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::shm_unlink(systemName.c_str());
  ::close(fd);
}

}  // namespace named_object
}  // namespace platform
