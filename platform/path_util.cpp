/*
 * Shared path helpers built on per-system calls: page rounding for mapped sizes, creating
 * directories one level at a time, and joining path parts.
 */
#include "platform/path_util.h"

#include "platform/path_util_internal.h"
#include "platform/platform_log.h"

namespace platform {

size_t roundUpToPages(size_t size) {
  const size_t page = pageSize();
  if (size < page) return page;
  // With 4096-byte pages, 4097 becomes 8192 and 8192 stays 8192; any size below one page, zero
  // included, gives one page.
  return (size + page - 1) / page * page;
}

bool mkPath(const std::string& path) {
  if (path.empty()) return false;
  std::string current;
  current.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    size_t next = i;
    while (next < path.size() && !isPathSeparator(path[next])) next++;
    if (next == i) {
      // A run of separators counts as one; keep a leading one for the root.
      if (current.empty() || !isPathSeparator(current.back())) current.push_back(kPathSeparator);
      i = next + 1;
      continue;
    }
    // Each prefix is checked and created before the next component is added; an existing directory
    // is passed over, and anything else stops with false.
    current.append(path, i, next - i);
    int attributes = 0;
    const PathKind kind = pathKind(current, &attributes);
    if (kind == PathKind::kMissing) {
      int rc = makeDirectory(current);
      if (rc != 0) {
        PLATFORM_LOG(kLogError, "mkPath", "fail to create dir:%s, %d", current.c_str(), rc);
        return false;
      }
    } else if (kind == PathKind::kOther) {
      PLATFORM_LOG(kLogError, "mkPath", "%s attribute:%d not a directry", current.c_str(),
                   attributes);
      return false;
    }
    i = next;
  }
  return true;
}

std::string appendPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  // A trailing separator is reused, so exactly one appears between the parts.
  if (isPathSeparator(directory.back())) return directory + name;
  return directory + kPathSeparator + name;
}

}  // namespace platform
