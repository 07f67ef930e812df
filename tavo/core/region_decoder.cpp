#include "tavo/core/region_decoder.h"

#include <limits>
#include <utility>

#include "tavo/core/coding_error.h"
#include "tavo/core/record_reader.h"

namespace {

void decodeRecords(TavoIndex* index, const uint8_t* region, RecordReader* reader) {
  while (!reader->isAtEnd()) {
    const size_t offset = reader->position();
    const uint32_t keyLength = reader->readLength();
    if (keyLength == 0) continue;
    const size_t keyStart = reader->position();
    reader->seek(keyLength);
    const uint32_t valueLength = reader->readLength();
    const size_t headerSize = reader->position() - offset;
    // Locations keep 16-bit key sizes and 32-bit offsets.
    if (headerSize > std::numeric_limits<uint16_t>::max() ||
        offset > std::numeric_limits<uint32_t>::max()) {
      throw CodingError("InvalidProtocolBuffer truncatedMessage");
    }
    reader->seek(valueLength);
    std::string key(reinterpret_cast<const char*>(region + keyStart), keyLength);
    if (valueLength == 0) {
      index->erase(key);
      continue;
    }
    EntryLocation location;
    location.headerSize = static_cast<uint16_t>(headerSize);
    location.keyLength = static_cast<uint16_t>(keyLength);
    location.valueLength = valueLength;
    location.offset = static_cast<uint32_t>(offset);
    (*index)[std::move(key)] = location;
  }
}

}  // namespace

void RegionDecoder::decodeMap(TavoIndex* index, const uint8_t* region, size_t size) {
  TavoIndex fresh;
  RecordReader reader(region, size);
  reader.readRawVarint32();  // the size placeholder
  decodeRecords(&fresh, region, &reader);
  index->swap(fresh);
}

void RegionDecoder::decodeTail(TavoIndex* index, const uint8_t* region, size_t size,
                               size_t position) {
  RecordReader reader(region, size, position);
  decodeRecords(index, region, &reader);
}
