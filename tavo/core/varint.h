// Sizes and little-endian helpers shared by the record reader and writer.
#ifndef TAVO_CORE_VARINT_H_
#define TAVO_CORE_VARINT_H_

#include <cstddef>
#include <cstdint>

namespace varint {

// Each mask tests for set bits above the next 7-bit group. For example, 300 has bits above 7 but
// none above 14, so it takes 2 bytes; any bit at 28 or higher needs 5.
inline size_t computeRawVarint32Size(uint32_t value) {
  if ((value & (0xffffffffu << 7)) == 0) return 1;
  if ((value & (0xffffffffu << 14)) == 0) return 2;
  if ((value & (0xffffffffu << 21)) == 0) return 3;
  if ((value & (0xffffffffu << 28)) == 0) return 4;
  return 5;
}

// Counts 7-bit groups by shifting until the value is below 0x80. For example, 0 takes 1 byte, 300
// takes 2, and 2^63 takes 10.
inline size_t computeRawVarint64Size(uint64_t value) {
  size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    size++;
  }
  return size;
}

// Negative values are sign-extended to 64 bits, so they take ten bytes.
inline size_t computeInt32Size(int32_t value) {
  return value >= 0 ? computeRawVarint32Size(static_cast<uint32_t>(value)) : 10;
}

// Builds the value least significant byte first, whatever the host's byte order; storeLE32 writes
// the same layout back.
inline uint32_t loadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void storeLE32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// The low word is read from the first four bytes and the high word from the next four, matching
// storeLE64.
inline uint64_t loadLE64(const uint8_t* p) {
  return static_cast<uint64_t>(loadLE32(p)) | (static_cast<uint64_t>(loadLE32(p + 4)) << 32);
}

inline void storeLE64(uint8_t* p, uint64_t value) {
  storeLE32(p, static_cast<uint32_t>(value));
  storeLE32(p + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace varint

#endif  // TAVO_CORE_VARINT_H_
