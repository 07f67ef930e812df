// Turns a log of records into the index of live keys.
#ifndef TAVO_CORE_REGION_DECODER_H_
#define TAVO_CORE_REGION_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "tavo/core/tavo_index.h"

class RegionDecoder {
 public:
  // Decodes the whole region (placeholder first) into a fresh index, moved
  // into `index` only when every record decoded. Raises CodingError.
  static void decodeMap(TavoIndex* index, const uint8_t* region, size_t size);
  // Adds the records from `position` to `size` to the live index one by one;
  // on error the records read so far stay. Raises CodingError.
  static void decodeTail(TavoIndex* index, const uint8_t* region, size_t size, size_t position);
};

#endif  // TAVO_CORE_REGION_DECODER_H_
