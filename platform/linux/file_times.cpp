/*
 * Reports a path's modification time in whole seconds; with a null pointer it only checks that
 * stat succeeds.
 */
#include "platform/file_times.h"

#include <sys/stat.h>

namespace platform {

bool fileModifyTimeSeconds(const std::string& path, int64_t* seconds) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (seconds != nullptr) *seconds = static_cast<int64_t>(st.st_mtime);
  return true;
}

}  // namespace platform
