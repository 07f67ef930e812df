/*
 * Converts bytes to standard base64 text with "=" padding and converts such text back. Encoding
 * maps each 3-byte group to four alphabet characters and pads a trailing one or two bytes.
 * Decoding looks each character up in a 256-entry table built at compile time, where -1 marks
 * anything outside the alphabet, "=" included.
 */
#include "zendra/core/base64.h"

#include <array>
#include <cstdint>

namespace zendra {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeReverse() {
  std::array<int8_t, 256> table{};
  // Every byte starts as -1, so "=" and any foreign character read as invalid; the next loop then
  // overwrites only the 64 alphabet entries.
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
  return table;
}

constexpr std::array<int8_t, 256> kReverse = MakeReverse();

}  // namespace

void Base64Encode(const unsigned char* data, size_t length, std::string* out) {
  if (out == nullptr) return;
  out->clear();
  if (data == nullptr || length == 0) return;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out->reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out->push_back(kAlphabet[(n >> 18) & 63]);
    out->push_back(kAlphabet[(n >> 12) & 63]);
    out->push_back(kAlphabet[(n >> 6) & 63]);
    out->push_back(kAlphabet[n & 63]);
  }
  const size_t rest = length - i;
  // One leftover byte yields two characters and "==": 0x4D gives indices 19 and 16, so "TQ==".
  if (rest == 1) {
    const uint32_t n = uint32_t(data[i]) << 16;
    out->push_back(kAlphabet[(n >> 18) & 63]);
    out->push_back(kAlphabet[(n >> 12) & 63]);
    out->append("==");
  } else if (rest == 2) {
    const uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
    out->push_back(kAlphabet[(n >> 18) & 63]);
    out->push_back(kAlphabet[(n >> 12) & 63]);
    out->push_back(kAlphabet[(n >> 6) & 63]);
    out->push_back('=');
  }
}

bool Base64Decode(const char* text, size_t length, std::string* out) {
  if (out == nullptr || (text == nullptr && length != 0) || length % 4 != 0) return false;
  size_t padding = 0;
  // Only the last two characters can count as padding; an "=" anywhere else maps to -1 below and
  // fails the decode.
  if (length > 0 && text[length - 1] == '=') padding = (text[length - 2] == '=') ? 2 : 1;
  std::string decoded;
  decoded.reserve(length / 4 * 3);
  for (size_t i = 0; i < length; i += 4) {
    const bool last = i + 4 == length;
    int8_t v[4];
    for (size_t j = 0; j < 4; ++j) {
      const auto c = static_cast<unsigned char>(text[i + j]);
      if (last && j >= 4 - padding) {
        v[j] = 0;  // the "=" positions; anything else there was caught above
        continue;
      }
      v[j] = kReverse[c];
      if (v[j] < 0) return false;
    }
    const uint32_t n =
        (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    decoded.push_back(static_cast<char>((n >> 16) & 0xFF));
    // The last group yields 3 minus padding bytes, so "TQ==" gives one byte.
    if (!last || padding < 2) decoded.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (!last || padding < 1) decoded.push_back(static_cast<char>(n & 0xFF));
  }
  *out = std::move(decoded);
  return true;
}

}  // namespace zendra
