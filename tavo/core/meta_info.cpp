/*
 * Encodes MetaInfo as 112 little-endian bytes (digest at 0, version 4, sequence 8, IV 12 to 27,
 * size 28, last confirmed size and digest 32 and 36, sixteen reserved words 40 to 103, flags 104)
 * and keeps three 32-bit counters right after the record in the shared page. write builds the
 * whole record in a local buffer, then copies it out piece by piece in a fixed order with release
 * fences between. The counters are read and changed only with atomic builtins.
 */
#include "tavo/core/meta_info.h"

#include <atomic>
#include <cstring>

#include "tavo/core/varint.h"

void MetaInfo::read(const uint8_t* source) {
  crcDigest = varint::loadLE32(source + 0);
  version = varint::loadLE32(source + 4);
  sequence = varint::loadLE32(source + 8);
  memcpy(iv, source + 12, kIVSize);
  actualSize = varint::loadLE32(source + 28);
  lastActualSize = varint::loadLE32(source + 32);
  lastActualCRC = varint::loadLE32(source + 36);
  for (size_t i = 0; i < 16; i++) reserved[i] = varint::loadLE32(source + 40 + 4 * i);
  flags = varint::loadLE64(source + 104);
}

void MetaInfo::write(uint8_t* target) const {
  // The fences keep the stores in this order for anyone who looks at the
  // page after this process died, whatever the compiler or processor would
  // rather do.
  uint8_t record[kRecordSize];
  varint::storeLE32(record + 0, crcDigest);
  varint::storeLE32(record + 4, version);
  varint::storeLE32(record + 8, sequence);
  memcpy(record + 12, iv, kIVSize);
  varint::storeLE32(record + 28, actualSize);
  varint::storeLE32(record + 32, lastActualSize);
  varint::storeLE32(record + 36, lastActualCRC);
  for (size_t i = 0; i < 16; i++) varint::storeLE32(record + 40 + 4 * i, reserved[i]);
  varint::storeLE64(record + 104, flags);
  // Bytes 32 to 39: last confirmed size and digest.
  memcpy(target + 32, record + 32, 8);
  std::atomic_thread_fence(std::memory_order_release);
  memcpy(target + 0, record + 0, 4);
  std::atomic_thread_fence(std::memory_order_release);
  memcpy(target + 28, record + 28, 4);
  std::atomic_thread_fence(std::memory_order_release);
  // Version, sequence and IV, then the reserved words and flags, go last and unfenced.
  memcpy(target + 4, record + 4, 24);
  memcpy(target + 40, record + 40, kRecordSize - 40);
}

void MetaInfo::writeCRCAndActualSizeOnly(uint8_t* target) const {
  varint::storeLE32(target + 0, crcDigest);
  std::atomic_thread_fence(std::memory_order_release);
  varint::storeLE32(target + 28, actualSize);
}

namespace {

uint32_t* wordAt(uint8_t* page, size_t offset) {
  return reinterpret_cast<uint32_t*>(page + offset);
}

uint32_t loadWordAt(const uint8_t* page, size_t offset) {
  uint32_t word;
  // The offsets 112, 116 and 120 are multiples of four; this acquire load pairs with the release
  // store below.
  __atomic_load(reinterpret_cast<const uint32_t*>(page + offset), &word, __ATOMIC_ACQUIRE);
  return word;
}

}  // namespace

uint32_t MetaInfo::loadRewriteCount(const uint8_t* page) {
  return loadWordAt(page, kRewriteCountOffset);
}

void MetaInfo::storeRewriteCount(uint8_t* page, uint32_t count) {
  __atomic_store(wordAt(page, kRewriteCountOffset), &count, __ATOMIC_RELEASE);
}

uint32_t MetaInfo::loadWaiterCount(const uint8_t* page) {
  return loadWordAt(page, kWaiterCountOffset);
}

uint32_t MetaInfo::loadWaitsEnded(const uint8_t* page) {
  return loadWordAt(page, kWaitsEndedOffset);
}

void MetaInfo::startWait(uint8_t* page) {
  __atomic_add_fetch(wordAt(page, kWaiterCountOffset), 1u, __ATOMIC_ACQ_REL);
}

void MetaInfo::endWait(uint8_t* page) {
  // Waits ended rises before the waiter count falls, and neither is ever reset here, so every
  // finished wait shows as a change in waits ended.
  __atomic_add_fetch(wordAt(page, kWaitsEndedOffset), 1u, __ATOMIC_ACQ_REL);
  __atomic_sub_fetch(wordAt(page, kWaiterCountOffset), 1u, __ATOMIC_ACQ_REL);
}
