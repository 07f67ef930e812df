/*
 * Provides the byte-level helpers the store tests use to read, craft and inspect store files:
 * whole-file reads and writes, hex parsing, zlib CRC-32 and little-endian 32-bit words. readMeta
 * and HandMadeStore::write share one meta layout: digest at offset 0, version at 4, sequence at 8,
 * actual size at 28, last actual size at 32, last actual digest at 36, and a 64-bit flags word
 * split over 104 and 108. LogRecorder gathers log lines under a mutex, so the store's handler
 * calls and the test's queries do not race. StoreTest roots the library in the test's folder with
 * debug logging into the recorder on SetUp, and resets it to warnings with no handler on TearDown.
 */
#include "tests/tavo/support/test_support.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace tavo_test {

Bytes readBytes(const std::string& path) {
  // A file that cannot be opened yields an empty vector rather than an error.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  // A file of the same length is overwritten in place: Windows refuses to cut
  // short a file that a store of this process maps, as truncation would.
  std::error_code error;
  // file_size sets `error` for a missing file, and `!error` then sends it down the truncating
  // path, which creates the file.
  const bool sameLength = std::filesystem::file_size(path, error) == bytes.size() && !error;
  // in|out keeps the existing bytes and needs the file to exist; trunc creates or empties it.
  std::ofstream out(path, sameLength ? std::ios::binary | std::ios::in | std::ios::out
                                     : std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open or a short write both show up here as the stream's failbit.
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes hex(const std::string& text) {
  Bytes bytes;
  std::istringstream in(text);
  std::string token;
  while (in >> token) bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
  return bytes;
}

uint32_t crc(const Bytes& bytes, size_t offset, size_t size) {
  // The zlib CRC-32 is seeded with 0; nothing checks bounds, so offset + size must not pass
  // bytes.size().
  return static_cast<uint32_t>(crc32(0, bytes.data() + offset, static_cast<uInt>(size)));
}

uint32_t le32(const Bytes& bytes, size_t offset) {
  // Lowest byte first: bytes 78 56 34 12 read as 0x12345678.
  return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

void putLE32(Bytes* bytes, size_t offset, uint32_t value) {
  // Low byte first into four bytes that must already exist, from offset to offset + 3.
  for (int i = 0; i < 4; i++) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string uniqueID(const std::string& prefix) {
  // The atomic counter keeps IDs unique across threads of one process, and the process id keeps
  // them apart between processes sharing a folder.
  static std::atomic<int> counter{0};
  return prefix + "_" + std::to_string(currentProcessId()) + "_" + std::to_string(counter++);
}

TavoLogHandler LogRecorder::handler() {
  // The lambda captures `this`, so the recorder must outlive every call the store makes to the
  // handler; level, file and line are dropped.
  return [this](TavoLogLevel, const char*, int, const char* function, const std::string& message) {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back(std::string(function) + ": " + message);
  };
}

bool LogRecorder::contains(const std::string& text) const {
  return count(text) > 0;
}

size_t LogRecorder::count(const std::string& text) const {
  std::lock_guard<std::mutex> guard(mutex_);
  size_t n = 0;
  // Counts matching lines, not occurrences: a line holding the text twice counts once.
  for (const auto& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

std::vector<std::string> LogRecorder::lines() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Returns a copy that stays valid after the lock is released.
  return lines_;
}

void LogRecorder::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  lines_.clear();
}

MetaView readMeta(const std::string& metaPath) {
  Bytes meta = readBytes(metaPath);
  // Zero padding to 112 bytes keeps every read below, up to offset 108 + 4, in bounds; fields a
  // short or missing file lacks read as 0.
  meta.resize(std::max<size_t>(meta.size(), 112), 0);
  MetaView view{};
  view.crcDigest = le32(meta, 0);
  view.version = le32(meta, 4);
  view.sequence = le32(meta, 8);
  view.actualSize = le32(meta, 28);
  view.lastActualSize = le32(meta, 32);
  view.lastActualCRC = le32(meta, 36);
  view.flags =
      static_cast<uint64_t>(le32(meta, 104)) | (static_cast<uint64_t>(le32(meta, 108)) << 32);
  return view;
}

void HandMadeStore::write(const std::string& dataPath) const {
  // An actualSize of 0 stands for the region's length.
  const uint32_t size = actualSize != 0 ? actualSize : static_cast<uint32_t>(region.size());
  // The data file is a 4-byte size word followed by the region, rounded up to whole 4096-byte
  // pages: a 19-byte region needs 23 bytes, which is one page, while a 4093-byte region needs
  // 4097, which is two.
  size_t pages = (region.size() + 4 + 4095) / 4096;
  Bytes data(std::max<size_t>(pages, 1) * 4096, 0);
  std::copy(region.begin(), region.end(), data.begin() + 4);
  // oldStyleSize sets the data file's own size word apart from the meta size, so the two can be
  // made to disagree.
  putLE32(&data, 0, oldStyleSize != 0 ? oldStyleSize : size);
  writeBytes(dataPath, data);

  Bytes meta(4096, 0);
  Bytes padded = region;
  // Padding to at least both sizes keeps the two digests below inside the buffer; bytes past the
  // region count as zeros.
  padded.resize(std::max<size_t>(padded.size(), std::max(size, lastActualSize)), 0);
  // With keepCRC the given crcDigest is written as it is, even when it does not match the region.
  putLE32(&meta, 0, keepCRC ? crcDigest : crc(padded, 0, size));
  putLE32(&meta, 4, version);
  putLE32(&meta, 8, sequence);
  putLE32(&meta, 28, size);
  putLE32(&meta, 32, lastActualSize);
  putLE32(&meta, 36, keepLastActualCRC ? lastActualCRC : crc(padded, 0, lastActualSize));
  putLE32(&meta, 104, static_cast<uint32_t>(flags));
  putLE32(&meta, 108, static_cast<uint32_t>(flags >> 32));
  // The meta file is one zeroed page next to the data file; every field not set above stays zero.
  writeBytes(dataPath + ".crc", meta);
}

Bytes record(const std::string& key, const Bytes& value) {
  Bytes out;
  // Seven bits per byte, lowest first, with the high bit marking that more bytes follow: 300
  // encodes as ac 02.
  auto varint = [&out](uint32_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<uint8_t>((v & 0x7f) | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
  };
  varint(static_cast<uint32_t>(key.size()));
  out.insert(out.end(), key.begin(), key.end());
  varint(static_cast<uint32_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

void StoreTest::SetUp() {
  // Each test starts with the library rooted in its own TempDir and sending debug lines to log_,
  // which tests query.
  Tavo::initializeTavo(dir_.path(), TavoLogDebug, log_.handler());
}

void StoreTest::TearDown() {
  // With no handler set, later log lines no longer reach log_, whose handler captures it and which
  // goes away with the fixture.
  Tavo::initializeTavo(dir_.path(), TavoLogWarning, nullptr);
}

Tavo* StoreTest::open(const std::string& prefix, int mode) {
  return Tavo::tavoWithID(uniqueID(prefix), mode);
}

}  // namespace tavo_test
