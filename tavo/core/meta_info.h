// The 112-byte record at the start of a store's ".crc" file.
#ifndef TAVO_CORE_META_INFO_H_
#define TAVO_CORE_META_INFO_H_

#include <cstddef>
#include <cstdint>

enum MetaInfoVersion : uint32_t {
  MetaVersionDefault = 0,
  MetaVersionSequence = 1,
  MetaVersionRandomIV = 2,
  MetaVersionActualSize = 3,
  MetaVersionFlag = 4,
  MetaVersionHolder = 5,
};

enum MetaInfoFlag : uint64_t {
  MetaFlagEnableKeyExpire = 1ULL << 0,
};

struct MetaInfo {
  static constexpr size_t kRecordSize = 112;
  static constexpr size_t kIVSize = 16;

  uint32_t crcDigest = 0;
  uint32_t version = MetaVersionSequence;
  uint32_t sequence = 0;
  uint8_t iv[kIVSize] = {};
  uint32_t actualSize = 0;
  uint32_t lastActualSize = 0;
  uint32_t lastActualCRC = 0;
  uint32_t reserved[16] = {};
  uint64_t flags = 0;

  bool hasFlag(MetaInfoFlag flag) const { return (flags & flag) != 0; }

  void read(const uint8_t* source);
  // Stores the last confirmed pair first, then the digest, then the size,
  // then the rest: a writer killed at any point leaves a record whose checks
  // (current pair, the data file's own size word, last confirmed pair) accept
  // either the old log or the new one, as long as the new log is in place.
  void write(uint8_t* target) const;
  // The two words every append changes; the digest goes first so that a
  // writer killed in between leaves a state the load checks recover from.
  void writeCRCAndActualSizeOnly(uint8_t* target) const;

  // Past the record, in the part of the meta page older writers neither read
  // nor write (and leave zero): a count of rewrites of the published log in
  // place, odd while one is under way. Whoever holds a file lock and finds it
  // odd knows that the rewriting process died in the middle.
  static constexpr size_t kRewriteCountOffset = kRecordSize;
  static uint32_t loadRewriteCount(const uint8_t* page);
  static void storeRewriteCount(uint8_t* page, uint32_t count);

  // Next to it: how many processes wait for the file lock right now, and
  // how many waits have ended so far. A writer that keeps the exclusive lock
  // between its writes lets go when it sees someone waiting. A process
  // killed while it waited leaves its count behind; a holder that sees the
  // count stand while no wait ends learns to ignore it (see Tavo).
  static constexpr size_t kWaiterCountOffset = kRewriteCountOffset + 4;
  static constexpr size_t kWaitsEndedOffset = kWaiterCountOffset + 4;
  static uint32_t loadWaiterCount(const uint8_t* page);
  static uint32_t loadWaitsEnded(const uint8_t* page);
  static void startWait(uint8_t* page);
  static void endWait(uint8_t* page);
};

#endif  // TAVO_CORE_META_INFO_H_
