// Decides on load whether the log on disk can be trusted, and which size to
// trust when it cannot be trusted whole.
#ifndef TAVO_CORE_DATA_CHECKER_H_
#define TAVO_CORE_DATA_CHECKER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "tavo/core/meta_info.h"

enum DataCheckDecision {
  kDataCheckCurrent,        // size and digest of the meta record match
  kDataCheckOldStyleSize,   // the data file's own size word matches the digest
  kDataCheckLastConfirmed,  // the last confirmed pair matches
  kDataCheckDiscard,        // nothing matches: treat the store as empty
};

struct DataCheckResult {
  DataCheckDecision decision = kDataCheckDiscard;
  size_t actualSize = 0;   // the accepted size; on discard the size that was read
  uint32_t crcDigest = 0;  // digest of the accepted bytes (last one computed)
};

class DataChecker {
 public:
  // `file` is the whole data file (size word, then the region). Every message
  // is logged and, when `why` is given, appended to it as a line.
  static size_t readActualSize(const uint8_t* file, const MetaInfo& meta, const std::string& tavoID,
                               std::string* why);
  static DataCheckResult check(const uint8_t* file, size_t fileSize, const MetaInfo& meta,
                               const std::string& tavoID, std::string* why);

  static bool sizeFits(size_t size, size_t fileSize) {
    return size < fileSize && size + 4 <= fileSize;
  }
  static uint32_t crc32(uint32_t crc, const uint8_t* data, size_t size);
};

#endif  // TAVO_CORE_DATA_CHECKER_H_
