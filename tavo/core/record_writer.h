// Writes varints and raw bytes into a fixed byte range; writing past its end
// raises CodingError.
#ifndef TAVO_CORE_RECORD_WRITER_H_
#define TAVO_CORE_RECORD_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

class RecordWriter {
 public:
  RecordWriter(uint8_t* data, size_t size, size_t position = 0)
      : data_(data), size_(size), position_(position) {}

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t position() const { return position_; }
  size_t spaceLeft() const { return position_ < size_ ? size_ - position_ : 0; }
  void setPosition(size_t position);
  void seek(size_t addedSize);

  // Inline: every write of a record passes here for each of its lengths.
  void writeRawByte(uint8_t value) {
    if (position_ >= size_) byteOutOfSpace();
    data_[position_++] = value;
  }
  void writeRawVarint32(uint32_t value) {
    while (value >= 0x80) {
      writeRawByte(static_cast<uint8_t>((value & 0x7f) | 0x80));
      value >>= 7;
    }
    writeRawByte(static_cast<uint8_t>(value));
  }
  void writeRawVarint64(uint64_t value);
  void writeRawData(const void* data, size_t size) {
    if (size == 0) return;
    if (size > spaceLeft()) dataOutOfSpace(size);
    memcpy(data_ + position_, data, size);
    position_ += size;
  }
  void writeRawLittleEndian32(uint32_t value);

  void writeBool(bool value) { writeRawByte(value ? 1 : 0); }
  void writeInt32(int32_t value);
  void writeDouble(double value);
  // Inner length, then the bytes.
  void writeData(const void* data, size_t size);

 private:
  [[noreturn]] void byteOutOfSpace() const;
  [[noreturn]] void dataOutOfSpace(size_t size) const;

  uint8_t* data_;
  size_t size_;
  size_t position_;
};

#endif  // TAVO_CORE_RECORD_WRITER_H_
