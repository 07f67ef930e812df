// An open file, shared with every other opener (other handles and other
// processes may read, write and delete it).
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

  // Opens for reading and writing, creating the file when missing; succeeds
  // at once when already open. A link at the path is never followed, the
  // open never blocks, and anything but a regular file is refused. With
  // `allowReadOnly`, an existing file this user may read but not write opens
  // read-only (isReadOnly()).
  bool open(bool allowReadOnly = false);
  // On failure the handle stays recorded as open.
  bool close();

  bool isOpen() const { return handle_ != kInvalidFileHandle; }
  bool isReadOnly() const { return readOnly_; }
  FileHandle handle() const { return handle_; }
  const std::string& path() const { return path_; }

  // Length on disk now; false when it cannot be read.
  bool length(size_t* size) const;

 private:
  std::string path_;
  FileHandle handle_;
  bool readOnly_ = false;
};

// Removes the file or link at `path` (never what a link points to). True when
// nothing is left there, also when nothing was there.
bool removeFile(const std::string& path);

struct ByteRange {
  const void* data;
  size_t size;
};

// Replaces whatever lies at `path` (a link is removed, never followed) with a
// new file holding the ranges one after the other; with `sync` the file's
// bytes reach the disk before it returns. False (after logging why) when any
// of it could not be written; nothing is left at the path then.
bool writeNewFile(const std::string& path, const ByteRange* ranges, size_t count, bool sync);

}  // namespace platform

#endif  // PLATFORM_DISK_FILE_H_
