/*
 * Writes and reads the side copy of a log rewrite: a 32-byte header of little-endian words, then
 * the new log's bytes from `offset` up to `logSize`. write digests the body ranges in order,
 * builds the header around that digest and hands header and body to a single new-file write. read
 * loads the whole file into `content_` and checks every header word and both digests against the
 * file's length. Only then does it set `offset_` and `logSize_`, which body() and bodySize()
 * describe. A failed read leaves both at zero, so bodySize() is then zero.
 */
#include "tavo/core/rewrite_file.h"

#include <cstring>

#include "platform/md5.h"
#include "platform/path_util.h"
#include "tavo/core/data_checker.h"
#include "tavo/core/store_path.h"
#include "tavo/core/varint.h"

namespace {

// Header layout: 8 magic bytes, then five 32-bit words at 8, 12, 16, 20 and 24; bytes 28 to 31
// stay zero.
constexpr size_t kHeaderSize = 32;
constexpr char kMagic[8] = {'T', 'A', 'V', 'O', 'R', 'W', 'R', '1'};
// Header words after the magic.
constexpr size_t kCountOffset = 8;
constexpr size_t kOffsetOffset = 12;
constexpr size_t kLogSizeOffset = 16;
constexpr size_t kBodyCRCOffset = 20;
constexpr size_t kHeaderCRCOffset = 24;

}  // namespace

std::string RewriteFile::pathFor(const std::string& rootDir, const std::string& tavoID) {
  return platform::appendPath(
      platform::appendPath(rootDir, StorePath::kSpecialCharacterDirectoryName),
      platform::md5Hex(tavoID) + ".rewrite");
}

bool RewriteFile::write(const std::string& path, uint32_t rewriteCount, size_t offset,
                        size_t logSize, const std::vector<platform::ByteRange>& body, bool sync) {
  uint32_t bodyCRC = 0;
  size_t bodySize = 0;
  for (const platform::ByteRange& range : body) {
    // The running value is fed into each call, so the result matches the single pass that read
    // makes over the stored body in one piece.
    bodyCRC = DataChecker::crc32(bodyCRC, static_cast<const uint8_t*>(range.data), range.size);
    bodySize += range.size;
  }
  // The body must fill exactly the span from offset to logSize: offset 100 and logSize 160 need 60
  // body bytes. An offset past logSize is refused before the subtraction, which would otherwise
  // wrap.
  if (offset > logSize || bodySize != logSize - offset) return false;
  uint8_t header[kHeaderSize] = {};
  memcpy(header, kMagic, sizeof(kMagic));
  varint::storeLE32(header + kCountOffset, rewriteCount);
  varint::storeLE32(header + kOffsetOffset, static_cast<uint32_t>(offset));
  varint::storeLE32(header + kLogSizeOffset, static_cast<uint32_t>(logSize));
  varint::storeLE32(header + kBodyCRCOffset, bodyCRC);
  // The header digest covers bytes 0 to 23: magic, count, offset, size and body digest, but not
  // itself.
  varint::storeLE32(header + kHeaderCRCOffset, DataChecker::crc32(0, header, kHeaderCRCOffset));
  std::vector<platform::ByteRange> ranges;
  ranges.reserve(body.size() + 1);
  ranges.push_back({header, sizeof(header)});
  ranges.insert(ranges.end(), body.begin(), body.end());
  const size_t folderEnd = path.find_last_of(platform::kPathSeparator);
  // The folder is created because this path lies in the special-character folder, which dataPath
  // creates only for IDs that need it.
  if (folderEnd != std::string::npos) platform::mkPath(path.substr(0, folderEnd));
  return platform::writeNewFile(path, ranges.data(), ranges.size(), sync);
}

void RewriteFile::remove(const std::string& path) {
  platform::removeFile(path);
}

bool RewriteFile::read(const std::string& path, uint32_t rewriteCount) {
  offset_ = logSize_ = 0;
  if (!platform::readFile(path, &content_) || content_.size() < kHeaderSize) return false;
  const auto* header = reinterpret_cast<const uint8_t*>(content_.data());
  const size_t offset = varint::loadLE32(header + kOffsetOffset);
  const size_t logSize = varint::loadLE32(header + kLogSizeOffset);
  // Every check must hold. A copy that is intact but carries another rewrite count is rejected,
  // and so is one whose length disagrees with offset and logSize.
  if (memcmp(header, kMagic, sizeof(kMagic)) != 0 ||
      varint::loadLE32(header + kHeaderCRCOffset) !=
          DataChecker::crc32(0, header, kHeaderCRCOffset) ||
      varint::loadLE32(header + kCountOffset) != rewriteCount || offset > logSize ||
      logSize - offset != content_.size() - kHeaderSize ||
      DataChecker::crc32(0, header + kHeaderSize, logSize - offset) !=
          varint::loadLE32(header + kBodyCRCOffset)) {
    return false;
  }
  offset_ = offset;
  logSize_ = logSize;
  return true;
}

// Points into `content_`, so it is usable only after a successful read and while this object
// lives.
const uint8_t* RewriteFile::body() const {
  return reinterpret_cast<const uint8_t*>(content_.data()) + kHeaderSize;
}
