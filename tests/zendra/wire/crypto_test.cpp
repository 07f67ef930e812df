/*
 * Checks the client's crypto and parsing helpers against fixed answers and round trips: AES key
 * generation, the AES-CTR encrypt and decrypt pair, RSA wrapping of an AES key that the config
 * server's own key tool must open, MD5 hex digests, strict Base64, and the bounded JSON parser.
 * The RSA tests make a fresh 1024-bit key pair on each run, so their ciphertexts differ from run
 * to run while their sizes stay fixed. Each test stands alone and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/config_server/server_keys.h"
#include "zendra/core/base64.h"
#include "zendra/core/internal/util/crypto_util.h"
#include "zendra/core/internal/util/json_util.h"

namespace zendra {
namespace {

// Turns each pair of hex digits into one byte; an odd trailing digit is dropped, since the loop
// only runs while two characters remain.
std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(AesKeyTest, SixteenCharactersOfTheAlphabetAndFresh) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::set<std::string> seen;
  std::set<char> used;
  // 200 keys of 16 characters make 3200 draws; all 200 keys must differ, so a repeating or
  // constant generator fails here.
  for (int i = 0; i < 200; ++i) {
    const std::string key = GenerateAesKey();
    ASSERT_EQ(key.size(), 16U);
    for (char c : key) {
      ASSERT_NE(alphabet.find(c), std::string::npos) << key;
      used.insert(c);
    }
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), 200U);
  // 3200 draws leave no character of 62 unused unless the draw is skewed.
  EXPECT_EQ(used.size(), 62U);
}

TEST(AesCtrTest, KnownAnswerVector) {
  // NIST SP 800-38A F.5.1, first block.
  const auto key_bytes = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const auto counter = FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  const auto plain = FromHex("6bc1bee22e409f96e93d7e117393172a");
  const auto expected = FromHex("874d6191b620e3261bef6864990db6ce");
  // The key is passed as a string holding the raw key bytes, not their hex spelling.
  const std::string key(key_bytes.begin(), key_bytes.end());
  std::vector<unsigned char> out(plain.size());
  // AesEncrypt returns the number of bytes it wrote, 16 for the single block here.
  ASSERT_EQ(AesEncrypt(plain.data(), plain.size(), key, counter.data(), out.data()), 16U);
  EXPECT_EQ(out, expected);
  std::vector<unsigned char> back(out.size());
  // The same key and starting counter must restore the plaintext, since CTR mode applies one
  // keystream in both directions.
  AesDecrypt(out.data(), out.size(), key, counter.data(), back.data());
  EXPECT_EQ(back, plain);
}

TEST(AesCtrTest, RoundTripsKeepLength) {
  const unsigned char zero[16] = {};
  const std::string key = GenerateAesKey();
  // Lengths 0, 1 and 1000 cover empty input, a partial block and many blocks; each call must
  // return exactly the input length.
  for (size_t length : {size_t{0}, size_t{1}, size_t{1000}}) {
    std::vector<unsigned char> plain(length);
    // i * 7 wraps modulo 256, so the plaintext is a varied byte pattern rather than one repeated
    // value.
    for (size_t i = 0; i < length; ++i) plain[i] = static_cast<unsigned char>(i * 7);
    // The output buffers hold one byte more than needed, so even the zero-length case passes a
    // real buffer.
    std::vector<unsigned char> cipher(length + 1);
    std::vector<unsigned char> back(length + 1);
    ASSERT_EQ(AesEncrypt(plain.data(), length, key, zero, cipher.data()), length);
    ASSERT_EQ(AesDecrypt(cipher.data(), length, key, zero, back.data()), length);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin()));
  }
  unsigned char byte = 1;
  // A five-byte key is not the 16 characters GenerateAesKey yields, and encryption throws instead
  // of running with it.
  EXPECT_THROW(AesEncrypt(&byte, 1, "short", zero, &byte), std::runtime_error);
}

TEST(RsaTest, WrapsWhatThePrivateKeyOpensAndRefusesLongInput) {
  std::string private_pem;
  std::string public_pem;
  ASSERT_TRUE(vantry_config_server::ServerKeys::GenerateRsaPem(1024, &private_pem, &public_pem));
  const std::string key = GenerateAesKey();
  const auto wrapped = RsaEncryptWithPublicKey(key, public_pem);
  // A 1024-bit modulus gives a 128-byte block, whatever the length of the wrapped input.
  ASSERT_EQ(wrapped.size(), 128U);
  std::string opened;
  ASSERT_TRUE(vantry_config_server::ServerKeys::RsaDecrypt(
      private_pem, std::string(wrapped.begin(), wrapped.end()), &opened));
  EXPECT_EQ(opened, key);
  // PKCS #1 v1.5 pads randomly: the same key never wraps the same way twice.
  EXPECT_NE(RsaEncryptWithPublicKey(key, public_pem), wrapped);

  // PKCS #1 v1.5 padding needs 11 bytes, so 128 - 11 = 117 input bytes is the most that fits; 118
  // yields an empty result rather than a throw.
  EXPECT_EQ(RsaEncryptWithPublicKey(std::string(117, 'a'), public_pem).size(), 128U);
  EXPECT_TRUE(RsaEncryptWithPublicKey(std::string(118, 'a'), public_pem).empty());
  // Text that is not a public-key PEM, including the private PEM itself, also yields an empty
  // result.
  EXPECT_TRUE(RsaEncryptWithPublicKey(key, "not a pem").empty());
  EXPECT_TRUE(RsaEncryptWithPublicKey(key, private_pem).empty());
}

TEST(RsaTest, BuiltInPublicKeyIsUsable) {
  // The one-argument call uses the built-in public key; its 128-byte result shows that key is 1024
  // bits as well.
  EXPECT_EQ(RsaEncryptWithPublicKey(GenerateAesKey()).size(), 128U);
}

TEST(Md5Test, Rfc1321Vectors) {
  // An empty input still gives a full 32-digit digest, and the 80-character input below spans more
  // than one 64-byte MD5 block.
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(
      Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
      "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Base64Test, EncodesTheStandardAlphabet) {
  struct Case {
    std::string plain;
    std::string encoded;
  };
  // One and two input bytes pad to "==" and "="; the last case yields '+' and '/', the two
  // characters where the standard alphabet differs from the URL-safe one.
  const Case cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="}};
  for (const auto& c : cases) {
    // The output starts as "junk" so the check proves that encode and decode replace it rather
    // than append to it.
    std::string out = "junk";
    Base64Encode(reinterpret_cast<const unsigned char*>(c.plain.data()), c.plain.size(), &out);
    EXPECT_EQ(out, c.encoded);
    std::string back = "junk";
    ASSERT_TRUE(Base64Decode(c.encoded.data(), c.encoded.size(), &back)) << c.encoded;
    EXPECT_EQ(back, c.plain);
  }
}

TEST(Base64Test, StrictDecodeRejectsAndLeavesOutputAlone) {
  // Each case breaks one rule: a length that is not a multiple of four, a character outside the
  // alphabet, too much padding, padding before the end, whitespace, a leading '=', the URL-safe
  // '-' and '_', and an embedded NUL that gets through only because the length of 4 is explicit.
  const std::vector<std::string> cases = {"Zg=",  "Zm9",      "Zm9v!A==",
                                          "Z===", "Zg==Zg==", "Zm 9",
                                          "=Zm9", "Zm-_",     std::string("Zm\0v", 4)};
  for (const std::string& bad : cases) {
    std::string out = "untouched";
    EXPECT_FALSE(Base64Decode(bad.data(), bad.size(), &out)) << bad;
    EXPECT_EQ(out, "untouched");
  }
}

// Wraps inner in depth brackets on each side, e.g. Nested(2, "1") is "[[1]]"; with no inner it is
// a nest of empty arrays.
std::string Nested(int depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonParseTest, OutsideTextIsBoundedInDepthAndSizeAndNeverThrows) {
  Json::Value value;
  // StringToJson accepts both the line and the block comment style.
  ASSERT_TRUE(StringToJson("// note\n{\"a\": 1 /* inline */}", &value));
  EXPECT_EQ(value["a"].asInt(), 1);
  EXPECT_FALSE(StringToJson("{\"a\":", &value));

  // Documents as deep as real ones parse; hostile nesting is refused, also
  // again on the same thread after a refusal.
  ASSERT_TRUE(ParseJsonQuietly(Nested(100, "1"), &value));
  // The refused parse runs twice and in both syntaxes; kept starts at 7 so any write to it on
  // refusal would show.
  for (int i = 0; i < 2; ++i) {
    Json::Value kept(7);
    std::string error;
    EXPECT_FALSE(ParseJsonQuietly(Nested(5000), &kept, JsonSyntax::kLenient, &error));
    EXPECT_NE(error.find("nesting limit"), std::string::npos) << error;
    EXPECT_EQ(kept.asInt(), 7) << "a refused parse leaves the output alone";
    EXPECT_FALSE(ParseJsonQuietly(Nested(5000), &kept, JsonSyntax::kStrict));
  }
  // An unbalanced run of 100000 '[' must simply fail, in keeping with the test's promise never to
  // throw.
  EXPECT_FALSE(StringToJson(std::string(100000, '['), &value));
  // A small nested document still parses after all the refusals above.
  ASSERT_TRUE(ParseJsonQuietly("[[1]]", &value));

  std::string error;
  // The two quotes make the text kJsonMaxBytes + 2 bytes long, just past the size limit.
  const std::string huge = "\"" + std::string(kJsonMaxBytes, 'x') + "\"";
  EXPECT_FALSE(ParseJsonQuietly(huge, &value, JsonSyntax::kLenient, &error));
  EXPECT_NE(error.find("exceeds the limit"), std::string::npos) << error;

  // Strict text: comments yes, trailing text and single quotes no.
  EXPECT_TRUE(ParseJsonQuietly("/* c */ [1]", &value, JsonSyntax::kStrict));
  // Strict mode refuses text after the value, while lenient mode accepts it, as the last line of
  // this test shows.
  EXPECT_FALSE(ParseJsonQuietly("[1] x", &value, JsonSyntax::kStrict));
  EXPECT_FALSE(ParseJsonQuietly("{'a':1}", &value, JsonSyntax::kStrict));
  EXPECT_TRUE(ParseJsonQuietly("[1] x", &value, JsonSyntax::kLenient));
}

}  // namespace
}  // namespace zendra
