/*
 * Small file system helpers over POSIX calls: a cached page size, the kind of a path, directory
 * creation, an existence test, and two readers of regular files. readFile gathers the whole file
 * into a string. readRegularFile streams it in pieces of up to 1 MiB to a callback, which can stop
 * the read by returning false.
 */
#include "platform/path_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/path_util_internal.h"

namespace platform {

size_t pageSize() {
  // Computed once, on first use; a failing sysconf falls back to 4096.
  static const size_t kPageSize = [] {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : static_cast<size_t>(4096);
  }();
  return kPageSize;
}

PathKind pathKind(const std::string& path, int* attributes) {
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  *attributes = static_cast<int>(st.st_mode);
  return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

int makeDirectory(const std::string& path) {
  // An existing path counts as success even when it is not a directory; any other failure returns
  // mkdir's errno.
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return 0;
  return errno;
}

bool isPathSeparator(char c) {
  return c == '/';
}

bool isFileExist(const std::string& path) {
  struct stat st = {};
  // An empty path is reported as missing without calling stat.
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool readFile(const std::string& path, std::string* content) {
  // Cleared first, so content never keeps data from before the call.
  content->clear();
  // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open from
  // waiting on a FIFO before the regular-file check rejects it.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    content->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool readRegularFile(const std::string& path,
                     const std::function<bool(const char* data, size_t size)>& piece) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    close(fd);
    return false;
  }
  constexpr size_t kPiece = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  // At most the size seen at open is read, so growth during the read is not picked up: 2.5 MiB is
  // delivered as pieces of 1, 1 and 0.5 MiB.
  uint64_t left = static_cast<uint64_t>(st.st_size);
  bool ok = true;
  while (ok && left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kPiece));
    ssize_t n = read(fd, buffer.get(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    // Shrunk meanwhile: what is there is all there is.
    if (n == 0) break;
    left -= static_cast<uint64_t>(n);
    // A false from the callback ends the loop and becomes the result.
    ok = piece(buffer.get(), static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

}  // namespace platform
