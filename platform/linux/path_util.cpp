#include "platform/path_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform_log.h"

namespace platform {

size_t pageSize() {
  static const size_t kPageSize = [] {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : static_cast<size_t>(4096);
  }();
  return kPageSize;
}

bool mkPath(const std::string& path) {
  if (path.empty()) return false;
  std::string current;
  current.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    size_t next = path.find(kPathSeparator, i);
    if (next == std::string::npos) next = path.size();
    if (next == i) {
      // A run of separators counts as one; keep a leading one for the root.
      if (current.empty() || current.back() != kPathSeparator) current.push_back(kPathSeparator);
      i = next + 1;
      continue;
    }
    current.append(path, i, next - i);
    struct stat st = {};
    if (stat(current.c_str(), &st) != 0) {
      if (mkdir(current.c_str(), 0777) != 0 && errno != EEXIST) {
        PLATFORM_LOG(kLogError, "mkPath", "fail to create dir:%s, %d", current.c_str(), errno);
        return false;
      }
    } else if (!S_ISDIR(st.st_mode)) {
      PLATFORM_LOG(kLogError, "mkPath", "%s attribute:%d not a directry", current.c_str(),
                   static_cast<int>(st.st_mode));
      return false;
    }
    i = next;
  }
  return true;
}

bool isFileExist(const std::string& path) {
  struct stat st = {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool readFile(const std::string& path, std::string* content) {
  content->clear();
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

std::string appendPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == kPathSeparator) return directory + name;
  return directory + kPathSeparator + name;
}

}  // namespace platform
