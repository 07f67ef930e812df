// Feeds hostile server answers to the client's answer decoding: the outer
// envelope, and (through real encryption) the decrypted document itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zendra/core/base64.h"
#include "zendra/core/internal/net/zendra_protocol_decoder.h"
#include "zendra/core/internal/net/zendra_pull_envelope.h"
#include "zendra/core/internal/util/crypto_util.h"
#include "zendra/core/internal/util/json_util.h"

namespace {

// Each sealed document is encrypted under this fixed key, and every call to OpenPullAnswer passes
// the same key, so the mode 1 envelope can be opened again.
const std::string kKey = "fuzzfuzzfuzzfuzz";

// Encrypts the plaintext under kKey with a fixed IV and Base64-encodes the result, giving cipher
// text that the real decryption path will accept. The output buffer is the same size as the
// plaintext.
std::string Seal(const std::string& plain) {
  static const unsigned char zero[16] = {};
  std::vector<unsigned char> cipher(plain.size());
  zendra::AesEncrypt(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), kKey, zero,
                     cipher.data());
  std::string text;
  zendra::Base64Encode(cipher.data(), cipher.size(), &text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no selector byte, so it returns before data[0] is read.
  if (size == 0) return 0;
  // The first byte only picks the mode; the rest is the fuzzed text. For example, a first byte of
  // 7 gives 7 % 3 = 1, which seals the remaining bytes.
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  zendra::PullResponse response;
  switch (data[0] % 3) {
    case 0:
      zendra::OpenPullAnswer(input, kKey, &response);
      break;
    case 1:
      // Wraps the sealed input in an envelope with ret_code 0, so the fuzzed bytes reach the
      // decoder as a decrypted document.
      zendra::OpenPullAnswer(R"({"ret_code":0,"cipher_text":")" + Seal(input) + "\"}", kKey,
                             &response);
      break;
    default: {
      Json::Value json;
      // The response decoder runs only when the input parses as JSON. Base64Decode is then tried
      // on the same raw bytes, whatever the parse gave.
      if (zendra::ParseJsonQuietly(input, &json)) zendra::DecodeZendraPullResponse(json, &response);
      std::string decoded;
      zendra::Base64Decode(input.data(), input.size(), &decoded);
      break;
    }
  }
  return 0;
}
