#include "tavo/core/meta_info.h"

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
  memcpy(target, record, kRecordSize);
}

void MetaInfo::writeCRCAndActualSizeOnly(uint8_t* target) const {
  varint::storeLE32(target + 0, crcDigest);
  varint::storeLE32(target + 28, actualSize);
}
