#ifndef CORVAX_CORE_UTIL_CORVAX_FILE_HELPER_H_
#define CORVAX_CORE_UTIL_CORVAX_FILE_HELPER_H_

#include <cstdint>
#include <string>

#include "platform/vantry_export.h"

class CorvaxFileHelper {
 public:
  // Creates path itself when isDirectory, else the directory that holds it.
  static bool ensureDirectoryExists(const std::string& path, bool isDirectory);
  // A file is deleted, a directory removed with everything under it.
  static bool removeFileAtPath(const std::string& path);
  static bool removeFolder(const std::string& path);
  // Removes a version's file or folder (a folder with everything under it),
  // never through a link: a link goes itself. Another process sharing the
  // hub may be removing the same version: whatever it took first counts as
  // removed and is no error. False only when something could not go.
  static bool removeIfPresent(const std::string& path);
  // The lock file "<path>.lock" goes with the file it guards; a missing one
  // is normal, so nothing is logged.
  static void removeLockFileOf(const std::string& path);
  // Bytes free for the caller on the file system that holds path, or would
  // hold it (the nearest folder that exists tells); false when unknown.
  static bool freeSpaceFor(const std::string& path, uint64_t* available);
};

#endif  // CORVAX_CORE_UTIL_CORVAX_FILE_HELPER_H_
