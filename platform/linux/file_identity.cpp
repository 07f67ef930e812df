/*
 * Reads a regular file's size, nanosecond modify and change times, inode and device through stat,
 * so that two reads can be compared to tell whether the file changed.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace platform {

namespace {

int64_t nanoseconds(const struct timespec& time) {
  // Whole seconds scaled to nanoseconds plus the fraction: {tv_sec 2, tv_nsec 5} gives 2000000005.
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + static_cast<int64_t>(time.tv_nsec);
}

}  // namespace

bool readFileIdentity(const std::string& path, FileIdentity* identity) {
  struct stat st {};
  // A missing path or a non-regular file fails here, before any field of *identity is written.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  identity->size = static_cast<uint64_t>(st.st_size);
  identity->modifyTimeNs = nanoseconds(st.st_mtim);
  identity->changeTimeNs = nanoseconds(st.st_ctim);
  identity->inode = static_cast<uint64_t>(st.st_ino);
  identity->device = static_cast<uint64_t>(st.st_dev);
  return true;
}

}  // namespace platform
