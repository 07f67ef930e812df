/*
 * Builds a ZIP archive in memory and writes it out in one go. add() works out an entry's CRC and
 * sizes, applies the chosen damage, appends a local header, the name and the payload to out_, and
 * keeps the entry. save() copies out_, adds one central directory record per entry pointing back
 * at its local header, then the end record and the comment, and writes the result to a file.
 * Entries keep the order they were added in, and save() leaves out_ unchanged, so more entries can
 * be added and the archive saved again.
 */
#ifndef TESTS_CORVAX_SUPPORT_ZIP_WRITER_H_
#define TESTS_CORVAX_SUPPORT_ZIP_WRITER_H_

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Writes ZIP archives byte by byte, so that tests can hold entry names that
// no archiver would store (absolute paths, "..") and damage no archiver
// would make.
class ZipWriter {
 public:
  enum class Damage {
    kNone,
    kBadCrc,                   // both headers carry a CRC the data does not have
    kCorruptStream,            // bytes in the middle of the stored payload flipped
    kOversizedCompressedSize,  // the headers claim more compressed bytes than follow
    kUndersizedSize,           // the headers claim fewer uncompressed bytes than the data
  };

  // Deflated when compress is set, stored otherwise.
  void add(const std::string& name, const std::string& data, bool compress = false,
           Damage damage = Damage::kNone) {
    Entry e;
    e.name = name;
    // The CRC and size come from the undamaged data; every damage below then makes the headers or
    // the payload disagree with them.
    e.crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    e.size = static_cast<uint32_t>(data.size());
    // Method 8 is deflate and 0 is stored, as the ZIP format numbers them.
    e.method = compress ? 8 : 0;
    e.payload = compress ? deflateRaw(data) : data;
    e.compressedSize = static_cast<uint32_t>(e.payload.size());
    switch (damage) {
      case Damage::kNone:
        break;
      case Damage::kBadCrc:
        // XOR with a nonzero constant always changes the CRC.
        e.crc ^= 0x5a5a5a5aU;
        break;
      case Damage::kCorruptStream:
        // Flips the middle third of the payload: a 9-byte payload has bytes 3, 4 and 5 flipped,
        // while a payload of fewer than two bytes has nothing flipped.
        for (size_t i = e.payload.size() / 3; i < e.payload.size() * 2 / 3; ++i) {
          e.payload[i] = static_cast<char>(~e.payload[i]);
        }
        break;
      case Damage::kOversizedCompressedSize:
        // Claims 1 MiB more than is stored, so a reader runs past the payload into whatever
        // follows.
        e.compressedSize += 1U << 20;
        break;
      case Damage::kUndersizedSize:
        // Integer halving: 10 becomes 5, and 1 becomes 0.
        e.size /= 2;
        break;
    }
    // The central directory record points back here.
    e.offset = static_cast<uint32_t>(out_.size());
    put32(0x04034b50);
    put16(20);
    put16(0);
    put16(e.method);
    // The time and date fields are fixed, so the same input gives the same bytes on every run.
    put16(0);
    put16(0x21);
    put32(e.crc);
    put32(e.compressedSize);
    put32(e.size);
    put16(static_cast<uint16_t>(name.size()));
    put16(0);
    out_ += name;
    // The flags are 0, so no data descriptor follows and the header sizes are the only sizes a
    // reader gets.
    out_ += e.payload;
    entries_.push_back(e);
  }

  // The archive's comment, after its end record (at most 65,535 bytes).
  void setComment(const std::string& comment) { comment_ = comment; }

  void save(const std::string& path) {
    // Works on a copy, so out_ keeps only the local entries.
    std::string archive = out_;
    const uint32_t centralStart = static_cast<uint32_t>(archive.size());
    std::string central;
    for (const auto& e : entries_) {
      std::string h;
      append32(&h, 0x02014b50);
      append16(&h, 20);
      append16(&h, 20);
      append16(&h, 0);
      append16(&h, e.method);
      append16(&h, 0);
      append16(&h, 0x21);
      append32(&h, e.crc);
      append32(&h, e.compressedSize);
      append32(&h, e.size);
      append16(&h, static_cast<uint16_t>(e.name.size()));
      // Extra field length, comment length, disk number and internal attributes are all zero,
      // followed by zero external attributes.
      append16(&h, 0);
      append16(&h, 0);
      append16(&h, 0);
      append16(&h, 0);
      append32(&h, 0);
      // The offset recorded by add() for this entry's local header.
      append32(&h, e.offset);
      central += h + e.name;
    }
    archive += central;
    std::string end;
    append32(&end, 0x06054b50);
    append16(&end, 0);
    append16(&end, 0);
    // Entries on this disk and entries in total, the same with one disk.
    append16(&end, static_cast<uint16_t>(entries_.size()));
    append16(&end, static_cast<uint16_t>(entries_.size()));
    append32(&end, static_cast<uint32_t>(central.size()));
    // The central directory starts where the local entries end.
    append32(&end, centralStart);
    append16(&end, static_cast<uint16_t>(comment_.size()));
    archive += end;
    archive += comment_;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << archive;
  }

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint32_t size = 0;
    uint32_t compressedSize = 0;
    uint16_t method = 0;
    std::string payload;
    uint32_t offset = 0;
  };

  static std::string deflateRaw(const std::string& data) {
    z_stream zs{};
    // Window bits of -15 give raw deflate with no zlib header or trailer, which is the form ZIP
    // stores.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound makes the buffer big enough that a single Z_FINISH call finishes the whole
    // stream.
    std::string result(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&result[0]);
    zs.avail_out = static_cast<uInt>(result.size());
    deflate(&zs, Z_FINISH);
    // Trims the buffer to the bytes actually produced.
    result.resize(zs.total_out);
    deflateEnd(&zs);
    return result;
  }
  // ZIP fields are little-endian, low byte first.
  static void append16(std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v & 0xff));
    s->push_back(static_cast<char>(v >> 8));
  }
  static void append32(std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  void put16(uint16_t v) { append16(&out_, v); }
  void put32(uint32_t v) { append32(&out_, v); }

  std::string out_;
  std::string comment_;
  std::vector<Entry> entries_;
};

#endif  // TESTS_CORVAX_SUPPORT_ZIP_WRITER_H_
