// How large a data file grows when the log needs more room than it has.
#ifndef TAVO_CORE_GROWTH_RULE_H_
#define TAVO_CORE_GROWTH_RULE_H_

#include <cstddef>
#include <cstdint>

class GrowthRule {
 public:
  // Record offsets are 32-bit and counted from the log's start, after the
  // size word: no data file grows past this.
  static constexpr uint64_t kMaxFileSize = uint64_t{1} << 32;

  // `needed`: bytes the file must hold after the rewrite (size word, live
  // records, the incoming record); `count`: live records, the incoming one
  // included. Room for more records like these is added, but never more
  // than half again what is needed, and never past kMaxFileSize.
  static size_t reserve(size_t needed, size_t count);
  // The new file size (whole pages), or 0 when `needed` cannot fit in any
  // file: the value is refused before the file grows. Small files double;
  // past 64 MiB a file grows to what is needed plus the reserve.
  static size_t targetSize(size_t fileSize, size_t needed, size_t reserve);
};

#endif  // TAVO_CORE_GROWTH_RULE_H_
