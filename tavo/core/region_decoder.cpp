#include "tavo/core/region_decoder.h"

#include <exception>
#include <limits>
#include <string_view>
#include <utility>

#include "tavo/core/coding_error.h"
#include "tavo/core/record_reader.h"
#include "tavo/core/varint.h"

namespace {

// Records are put a few behind their decoding, their slots prefetched when
// decoded: the slot of a random key is a cache miss, and this way several are
// in flight at once. A removal first puts everything decoded before it.
void decodeRecords(TavoIndex* index, const uint8_t* region, RecordReader* reader) {
  constexpr size_t kAhead = 8;
  struct Pending {
    EntryLocation location;
    uint32_t hash;
  };
  Pending pending[kAhead];
  size_t first = 0;
  size_t count = 0;
  const size_t size = reader->size();
  auto putOldest = [&] {
    index->put(region, size, pending[first].location, pending[first].hash);
    first = (first + 1) % kAhead;
    count--;
  };
  try {
    while (!reader->isAtEnd()) {
      const size_t offset = reader->position();
      const uint32_t keyLength = reader->readLength();
      if (keyLength == 0) continue;
      const size_t keyStart = reader->position();
      // The index finds a key from its record's start, which takes the
      // shortest encoding of its length (as every writer of these files uses).
      if (keyStart - offset != varint::computeRawVarint32Size(keyLength)) {
        throw CodingError("InvalidProtocolBuffer malformed varint32");
      }
      reader->seek(keyLength);
      const uint32_t valueLength = reader->readLength();
      const size_t headerSize = reader->position() - offset;
      // Locations keep 16-bit key sizes and 32-bit offsets.
      if (headerSize > std::numeric_limits<uint16_t>::max() ||
          offset > std::numeric_limits<uint32_t>::max()) {
        throw CodingError("InvalidProtocolBuffer truncatedMessage");
      }
      reader->seek(valueLength);
      const std::string_view key(reinterpret_cast<const char*>(region + keyStart), keyLength);
      if (valueLength == 0) {
        while (count > 0) putOldest();
        index->erase(region, size, key);
        continue;
      }
      if (count == kAhead) putOldest();
      Pending& next = pending[(first + count) % kAhead];
      next.location.headerSize = static_cast<uint16_t>(headerSize);
      next.location.keyLength = static_cast<uint16_t>(keyLength);
      next.location.valueLength = valueLength;
      next.location.offset = static_cast<uint32_t>(offset);
      next.hash = TavoIndex::hashOf(key);
      if (const void* slot = index->homeSlot(next.hash)) __builtin_prefetch(slot);
      count++;
    }
  } catch (...) {
    // What decoded before the fault is put, as without the delay.
    while (count > 0) putOldest();
    throw;
  }
  while (count > 0) putOldest();
}

// How many records a log holds, read without building anything: a table
// sized for them never has to grow while the log is decoded.
size_t countRecords(const uint8_t* region, size_t size) {
  size_t count = 0;
  try {
    RecordReader reader(region, size);
    reader.readRawVarint32();
    while (!reader.isAtEnd()) {
      const uint32_t keyLength = reader.readLength();
      if (keyLength == 0) continue;
      reader.seek(keyLength);
      reader.seek(reader.readLength());
      count++;
    }
  } catch (const std::exception&) {
    // The decode itself reports what is wrong.
  }
  return count;
}

}  // namespace

void RegionDecoder::decodeMap(TavoIndex* index, const uint8_t* region, size_t size) {
  TavoIndex fresh;
  fresh.reserve(countRecords(region, size));
  RecordReader reader(region, size);
  reader.readRawVarint32();  // the size placeholder
  decodeRecords(&fresh, region, &reader);
  // Overwrites and removals leave fewer keys than records.
  fresh.shrinkToFit();
  *index = std::move(fresh);
}

void RegionDecoder::decodeTail(TavoIndex* index, const uint8_t* region, size_t size,
                               size_t position) {
  RecordReader reader(region, size, position);
  decodeRecords(index, region, &reader);
}
