/*
 * Bounds-checked encoding into a fixed buffer: each write checks size_ before the position moves,
 * and any overflow raises CodingError naming the position and size.
 */
#include "tavo/core/record_writer.h"

#include <cstring>
#include <string>

#include "tavo/core/coding_error.h"
#include "tavo/core/varint.h"

void RecordWriter::setPosition(size_t position) {
  if (position > size_) throw CodingError("OutOfSpace");
  position_ = position;
}

void RecordWriter::seek(size_t addedSize) {
  if (addedSize > spaceLeft()) throw CodingError("OutOfSpace");
  position_ += addedSize;
}

void RecordWriter::byteOutOfSpace() const {
  throw CodingError("m_position: " + std::to_string(position_) +
                    " m_size: " + std::to_string(size_));
}

void RecordWriter::dataOutOfSpace(size_t size) const {
  throw CodingError("m_position: " + std::to_string(position_) + ", numberOfBytes: " +
                    std::to_string(size) + ", m_size: " + std::to_string(size_));
}

void RecordWriter::writeRawVarint64(uint64_t value) {
  // Groups of seven bits, lowest first, high bit set on all but the last: 300 becomes 0xAC 0x02.
  while (value >= 0x80) {
    writeRawByte(static_cast<uint8_t>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  writeRawByte(static_cast<uint8_t>(value));
}

void RecordWriter::writeRawLittleEndian32(uint32_t value) {
  uint8_t bytes[4];
  varint::storeLE32(bytes, value);
  writeRawData(bytes, sizeof(bytes));
}

void RecordWriter::writeInt32(int32_t value) {
  if (value >= 0) {
    writeRawVarint32(static_cast<uint32_t>(value));
  } else {
    // A negative value is sign-extended to 64 bits and takes ten bytes: -1 is nine 0xFF then 0x01.
    writeRawVarint64(static_cast<uint64_t>(static_cast<int64_t>(value)));
  }
}

void RecordWriter::writeDouble(double value) {
  uint64_t bits = 0;
  // The bit pattern goes out as eight little-endian bytes, the form RecordReader::readDouble
  // rebuilds.
  memcpy(&bits, &value, sizeof(bits));
  uint8_t bytes[8];
  varint::storeLE64(bytes, bits);
  writeRawData(bytes, sizeof(bytes));
}

void RecordWriter::writeData(const void* data, size_t size) {
  // When the bytes do not fit, the length is already written and the position past it before
  // CodingError is raised.
  writeRawVarint32(static_cast<uint32_t>(size));
  writeRawData(data, size);
}
