// What identifies a file's contents on this machine without reading them:
// any write, truncation, rename over it or replacement changes at least one
// of these. On Windows the status-change time is the NTFS change time, the
// inode the file index and the device the volume serial number.
#ifndef PLATFORM_FILE_IDENTITY_H_
#define PLATFORM_FILE_IDENTITY_H_

#include <cstdint>
#include <string>

namespace platform {

struct FileIdentity {
  uint64_t size = 0;
  int64_t modifyTimeNs = 0;
  // Moves with every change of the file or its status, and cannot be set
  // back by the file's owner, unlike the modification time.
  int64_t changeTimeNs = 0;
  uint64_t inode = 0;
  uint64_t device = 0;

  bool operator==(const FileIdentity& other) const {
    return size == other.size && modifyTimeNs == other.modifyTimeNs &&
           changeTimeNs == other.changeTimeNs && inode == other.inode && device == other.device;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the regular file at path, links followed; false when the
// path cannot be examined or is not a regular file.
bool readFileIdentity(const std::string& path, FileIdentity* identity);

}  // namespace platform

#endif  // PLATFORM_FILE_IDENTITY_H_
