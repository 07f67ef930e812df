#include "tavo/core/rewrite_file.h"

#include <cstring>
#include <utility>

#include "platform/disk_file.h"
#include "platform/memory_file.h"
#include "platform/path_util.h"
#include "tavo/core/data_checker.h"
#include "tavo/core/varint.h"

namespace {

constexpr size_t kHeaderSize = 32;
constexpr char kMagic[8] = {'T', 'A', 'V', 'O', 'R', 'W', 'R', '1'};
// Header words after the magic.
constexpr size_t kCountOffset = 8;
constexpr size_t kOffsetOffset = 12;
constexpr size_t kLogSizeOffset = 16;
constexpr size_t kBodyCRCOffset = 20;
constexpr size_t kHeaderCRCOffset = 24;

}  // namespace

RewriteFile::RewriteFile(std::string path) : path_(std::move(path)) {}

RewriteFile::~RewriteFile() = default;

bool RewriteFile::create(size_t offset, size_t logSize) {
  file_.reset();
  offset_ = logSize_ = 0;
  if (offset > logSize) return false;
  // A fresh file: never one another process holds open, nor what a link
  // planted at the path points to.
  if (!platform::removeFile(path_)) return false;
  const size_t fileSize = kHeaderSize + logSize - offset;
  file_ = std::make_unique<platform::MemoryFile>(path_, fileSize);
  if (!file_->isFileValid() || file_->getFileSize() < fileSize) {
    file_.reset();
    platform::removeFile(path_);
    return false;
  }
  offset_ = offset;
  logSize_ = logSize;
  return true;
}

bool RewriteFile::seal(uint32_t rewriteCount, bool sync) {
  if (!file_ || !file_->isFileValid()) return false;
  uint8_t* header = file_->getMemory();
  memcpy(header, kMagic, sizeof(kMagic));
  varint::storeLE32(header + kCountOffset, rewriteCount);
  varint::storeLE32(header + kOffsetOffset, static_cast<uint32_t>(offset_));
  varint::storeLE32(header + kLogSizeOffset, static_cast<uint32_t>(logSize_));
  varint::storeLE32(header + kBodyCRCOffset, DataChecker::crc32(0, body(), bodySize()));
  varint::storeLE32(header + kHeaderCRCOffset, DataChecker::crc32(0, header, kHeaderCRCOffset));
  return !sync || file_->msync(platform::kSyncSync);
}

bool RewriteFile::openSealed(uint32_t rewriteCount) {
  file_.reset();
  offset_ = logSize_ = 0;
  if (!platform::isFileExist(path_)) return false;
  file_ = std::make_unique<platform::MemoryFile>(path_, 0);
  if (!file_->isFileValid() || file_->getFileSize() < kHeaderSize) return false;
  const uint8_t* header = file_->getMemory();
  const size_t offset = varint::loadLE32(header + kOffsetOffset);
  const size_t logSize = varint::loadLE32(header + kLogSizeOffset);
  if (memcmp(header, kMagic, sizeof(kMagic)) != 0 ||
      varint::loadLE32(header + kHeaderCRCOffset) !=
          DataChecker::crc32(0, header, kHeaderCRCOffset) ||
      varint::loadLE32(header + kCountOffset) != rewriteCount || offset > logSize ||
      logSize - offset > file_->getFileSize() - kHeaderSize ||
      DataChecker::crc32(0, header + kHeaderSize, logSize - offset) !=
          varint::loadLE32(header + kBodyCRCOffset)) {
    return false;
  }
  offset_ = offset;
  logSize_ = logSize;
  return true;
}

void RewriteFile::remove() {
  file_.reset();
  offset_ = logSize_ = 0;
  platform::removeFile(path_);
}

uint8_t* RewriteFile::body() const {
  return file_ ? file_->getMemory() + kHeaderSize : nullptr;
}
