#include "tavo/core/record_reader.h"

#include <algorithm>
#include <cstring>

#include "tavo/core/coding_error.h"

void RecordReader::seek(size_t addedSize) {
  if (addedSize > size_ - position_) throw CodingError("OutOfSpace");
  position_ += addedSize;
}

uint8_t RecordReader::readRawByte() {
  if (position_ >= size_) {
    throw CodingError("reach end, m_position: " + std::to_string(position_) +
                      ", m_size: " + std::to_string(size_));
  }
  return data_[position_++];
}

int32_t RecordReader::readRawVarint32Slow() {
  // The five bytes that carry a value, without a call and a check per byte:
  // every multi-byte value a read decodes passes here.
  uint32_t result = 0;
  const size_t end = position_ + std::min<size_t>(5, size_ - std::min(position_, size_));
  for (int shift = 0; position_ < end; shift += 7) {
    const uint8_t byte = data_[position_++];
    result |= static_cast<uint32_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return static_cast<int32_t>(result);
  }
  // Past the end, readRawByte() throws; otherwise the upper half of a 64-bit
  // varint, which carries nothing a 32-bit value keeps.
  for (int i = 0; i < 5; i++) {
    if ((readRawByte() & 0x80) == 0) return static_cast<int32_t>(result);
  }
  throw CodingError("InvalidProtocolBuffer malformed varint32");
}

uint32_t RecordReader::lengthError(int32_t length) {
  if (length < 0) throw CodingError("InvalidProtocolBuffer negativeSize");
  throw CodingError("InvalidProtocolBuffer truncatedMessage");
}

double RecordReader::readDouble() {
  uint64_t bits = 0;
  for (int i = 0; i < 8; i++) bits |= static_cast<uint64_t>(readRawByte()) << (8 * i);
  double value = 0;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

std::string RecordReader::readString() {
  uint32_t length = readLength();
  std::string result(reinterpret_cast<const char*>(data_ + position_), length);
  position_ += length;
  return result;
}

std::vector<uint8_t> RecordReader::readBytes() {
  uint32_t length = readLength();
  std::vector<uint8_t> result(data_ + position_, data_ + position_ + length);
  position_ += length;
  return result;
}
