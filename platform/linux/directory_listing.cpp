/*
 * Lists a directory with opendir and readdir, skipping the dot entries; a read error stops the
 * listing and comes back with the names gathered so far.
 */
#include "platform/directory_listing.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

namespace platform {

int listDirectory(const std::string& path, std::vector<std::string>* names, std::string* error) {
  names->clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    int err = errno;
    if (error != nullptr) *error = std::strerror(err);
    return err;
  }
  for (;;) {
    // readdir returns null both at the end and on error; clearing errno first tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->emplace_back(entry->d_name);
  }
  // Read before closedir, which may change errno.
  int err = errno;
  ::closedir(dir);
  if (err != 0 && error != nullptr) *error = std::strerror(err);
  return err;
}

}  // namespace platform
