#include "platform/disk_file.h"

#include <utility>

namespace platform {

// Opening, closing and sizing are the system's and live beside its calls.

DiskFile::DiskFile(std::string path) : path_(std::move(path)), handle_(kInvalidFileHandle) {}

DiskFile::~DiskFile() {
  close();
}

}  // namespace platform
