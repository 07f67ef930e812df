// An open read-write file, created when missing and shared with every other
// opener (other handles and other processes may read, write and delete it).
#ifndef PLATFORM_DISK_FILE_H_
#define PLATFORM_DISK_FILE_H_

#include <cstddef>
#include <string>

namespace platform {

#if defined(_WIN32)
using FileHandle = void*;
#else
using FileHandle = int;
#endif
extern const FileHandle kInvalidFileHandle;

class DiskFile {
 public:
  explicit DiskFile(std::string path);
  ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Succeeds at once when already open.
  bool open();
  // On failure the handle stays recorded as open.
  bool close();

  bool isOpen() const { return handle_ != kInvalidFileHandle; }
  FileHandle handle() const { return handle_; }
  const std::string& path() const { return path_; }

  // Length on disk now; false when it cannot be read.
  bool length(size_t* size) const;

 private:
  std::string path_;
  FileHandle handle_;
};

}  // namespace platform

#endif  // PLATFORM_DISK_FILE_H_
