#include "tavo/core/region_decoder.h"

#include <exception>
#include <limits>
#include <string_view>

#include "tavo/core/coding_error.h"
#include "tavo/core/record_reader.h"
#include "tavo/core/varint.h"

namespace {

// A record as the first pass decoded it; hash 0 (which no key hashes to)
// marks a removal.
struct Decoded {
  EntryLocation location;
  uint32_t hash;
};

// The header of the record at `*at` by the general rules (any varint width),
// moving `*at` past the record. False for a zero key length, which is skipped.
// What it takes is what TavoIndex::locate() takes, so that every key a load
// puts is found again; anything else raises CodingError, with the record
// reader's word for what is wrong.
bool decodeSlow(const uint8_t* region, size_t size, size_t* at, EntryLocation* location) {
  const size_t offset = *at;
  // Locations keep 32-bit offsets.
  if (offset <= std::numeric_limits<uint32_t>::max() &&
      TavoIndex::locate(region, size, static_cast<uint32_t>(offset), location)) {
    *at = offset + location->headerSize + location->valueLength;
    return true;
  }
  RecordReader reader(region, size, offset);
  const uint32_t keyLength = reader.readLength();
  if (keyLength == 0) {
    *at = reader.position();
    return false;
  }
  // The index finds a key from its record's start, which takes the shortest
  // encoding of its length (as every writer of these files uses).
  if (reader.position() - offset != varint::computeRawVarint32Size(keyLength)) {
    throw CodingError("InvalidProtocolBuffer malformed varint32");
  }
  reader.seek(keyLength);
  reader.seek(reader.readLength());
  // The record is whole, but its header is longer than a location keeps, or
  // it starts past a 32-bit offset.
  throw CodingError("InvalidProtocolBuffer truncatedMessage");
}

// Decodes records from `*at` on into `out` (room for `capacity`), in the log's
// order and touching only the log: each one's location and key hash. Stops
// when `out` is full or the log ends. Raises CodingError at a malformed
// record, with `*count` holding those before it.
void scan(const uint8_t* region, size_t size, size_t* at, Decoded* out, size_t capacity,
          size_t* count) {
  *count = 0;
  while (*at < size && *count < capacity) {
    Decoded& record = out[*count];
    EntryLocation& location = record.location;
    // Nearly every record has one-byte lengths: decoded without a call.
    if (TavoIndex::locateShort(region, size, *at, &location)) {
      *at += location.headerSize + location.valueLength;
    } else if (!decodeSlow(region, size, at, &location)) {
      continue;
    }
    record.hash =
        location.valueLength == 0 ? 0 : TavoIndex::hashOf(TavoIndex::keyAt(region, location));
    ++*count;
  }
}

// Into the index in the log's order (a later record of a key wins, a
// removal drops what came before it), each slot prefetched a few records
// ahead: a random key's slot is a cache miss, and this way several are in
// flight at once.
void apply(TavoIndex* index, const uint8_t* region, size_t size, const Decoded* records,
           size_t count) {
  constexpr size_t kAhead = 16;
  size_t live = 0;
  for (size_t i = 0; i < count; i++) live += records[i].hash != 0 ? 1 : 0;
  // Sized first, so that a prefetched slot stays where it is.
  index->reserve(index->size() + live);
  for (size_t i = 0; i < count; i++) {
    if (i + kAhead < count && records[i + kAhead].hash != 0) {
      __builtin_prefetch(index->homeSlot(records[i + kAhead].hash));
    }
    const Decoded& record = records[i];
    if (record.hash == 0) {
      index->erase(region, size, TavoIndex::keyAt(region, record.location));
    } else {
      index->put(region, size, record.location, record.hash);
    }
  }
}

// How many records the log holds from `at` on, read without building
// anything. Malformed input ends the count; the decode says what is wrong.
size_t countRecords(const uint8_t* region, size_t size, size_t at) {
  size_t count = 0;
  try {
    RecordReader reader(region, size, at);
    while (!reader.isAtEnd()) {
      const uint32_t keyLength = reader.readLength();
      if (keyLength == 0) continue;
      reader.seek(keyLength);
      reader.seek(reader.readLength());
      count++;
    }
  } catch (const std::exception&) {
  }
  return count;
}

// Records are decoded a batch at a time into a small buffer that stays in
// cache, then put. On a malformed record what decoded before it is put and
// the error raised. With `sizeTable`, the table is sized once for the whole
// log, from a guess made on the first batch (logs are mostly alike from start
// to end, and a wrong guess costs a regrowth or a shrink), or, when the guess
// is large and a wrong one would claim much memory, from a count of the rest.
void decode(TavoIndex* index, const uint8_t* region, size_t size, size_t at, bool sizeTable) {
  constexpr size_t kBatch = 512;
  constexpr double kLargestGuess = 1 << 20;
  Decoded batch[kBatch];
  const size_t start = at;
  for (bool first = true; at < size; first = false) {
    size_t count = 0;
    try {
      scan(region, size, &at, batch, kBatch, &count);
    } catch (...) {
      apply(index, region, size, batch, count);
      throw;
    }
    if (first && sizeTable && at < size) {
      const double guess = static_cast<double>(count) * static_cast<double>(size - start) /
                           static_cast<double>(at - start);
      index->reserve(guess <= kLargestGuess ? static_cast<size_t>(guess)
                                            : count + countRecords(region, size, at));
    }
    apply(index, region, size, batch, count);
  }
}

}  // namespace

void RegionDecoder::decodeMap(TavoIndex* index, const uint8_t* region, size_t size) {
  TavoIndex fresh;
  RecordReader reader(region, size);
  reader.readRawVarint32();  // the size placeholder
  decode(&fresh, region, size, reader.position(), true);
  // Overwrites and removals leave fewer keys than records.
  fresh.shrinkToFit();
  *index = std::move(fresh);
}

void RegionDecoder::decodeTail(TavoIndex* index, const uint8_t* region, size_t size,
                               size_t position) {
  decode(index, region, size, position, false);
}
