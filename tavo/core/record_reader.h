// Reads varints, lengths and typed values from a byte range; any malformed
// or short input raises CodingError instead of reading past the range.
#ifndef TAVO_CORE_RECORD_READER_H_
#define TAVO_CORE_RECORD_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class RecordReader {
 public:
  RecordReader(const uint8_t* data, size_t size, size_t position = 0)
      : data_(data), size_(size), position_(position) {}

  bool isAtEnd() const { return position_ >= size_; }
  size_t position() const { return position_; }
  size_t size() const { return size_; }
  void seek(size_t addedSize);

  uint8_t readRawByte();
  int32_t readRawVarint32() {
    // Most lengths and small values take one byte, and nearly all the rest
    // up to four (below 2^28): those are decoded here without a call.
    const size_t left = position_ < size_ ? size_ - position_ : 0;
    const uint8_t* p = data_ + position_;
    uint32_t result = 0;
    for (size_t i = 0; i < 4 && i < left; i++) {
      result |= static_cast<uint32_t>(p[i] & 0x7f) << (7 * i);
      if (p[i] < 0x80) {
        position_ += i + 1;
        return static_cast<int32_t>(result);
      }
    }
    return readRawVarint32Slow();
  }
  // A length: a varint32 that is neither negative nor longer than what is left.
  uint32_t readLength() {
    const int32_t length = readRawVarint32();
    if (length < 0 || static_cast<size_t>(length) > size_ - position_) return lengthError(length);
    return static_cast<uint32_t>(length);
  }

  bool readBool() { return readRawVarint32() != 0; }
  int32_t readInt32() { return readRawVarint32(); }
  double readDouble();
  std::string readString();
  std::vector<uint8_t> readBytes();

 private:
  int32_t readRawVarint32Slow();
  [[noreturn]] static uint32_t lengthError(int32_t length);

  const uint8_t* data_;
  size_t size_;
  size_t position_;
};

#endif  // TAVO_CORE_RECORD_READER_H_
