/*
 * Checks the pull envelope both ways. BuildPullEnvelope wraps a fresh AES key with an RSA public
 * key and AES-CTR encrypts the request document. OpenPullAnswer reverses the server's side: it
 * parses the JSON answer, checks ret_code, Base64-decodes and decrypts cipher_text with the pull's
 * key, and decodes the configs. Seal stands in for the server by encrypting under the same
 * all-zero counter the envelope uses, so the tests can build answers that the client must open.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tools/config_server/server_keys.h"
#include "zendra/core/base64.h"
#include "zendra/core/internal/net/zendra_pull_envelope.h"
#include "zendra/core/internal/util/crypto_util.h"
#include "zendra/core/internal/util/json_util.h"

namespace zendra {
namespace {

// AES-CTR starting counter of sixteen zero bytes, shared by Seal and by the check that opens the
// built envelope.
const unsigned char kZero[16] = {};

// CTR keeps the length, so the cipher buffer is the size of the plaintext; the result is the
// Base64 text that goes into cipher_text.
std::string Seal(const std::string& plain, const std::string& key) {
  std::vector<unsigned char> cipher(plain.size());
  AesEncrypt(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), key, kZero,
             cipher.data());
  std::string text;
  Base64Encode(cipher.data(), cipher.size(), &text);
  return text;
}

TEST(PullEnvelopeTest, ExactShapeAndTheServerCanOpenIt) {
  std::string private_pem;
  std::string public_pem;
  ASSERT_TRUE(vantry_config_server::ServerKeys::GenerateRsaPem(1024, &private_pem, &public_pem));
  const std::string document = "{\n\t\"appID\" : \"a\"\n}\n";
  std::string key;
  std::string payload;
  // BuildPullEnvelope also hands back the AES key it drew, so the test can compare it with what
  // the private key opens.
  ASSERT_EQ(BuildPullEnvelope(document, public_pem, &key, &payload), kCodeSuccess);
  std::smatch m;
  // The payload must be a single line with exactly these members, in this order and without
  // spaces; groups 1 and 2 capture the Base64 of the wrapped key and of the cipher text.
  ASSERT_TRUE(std::regex_match(
      payload, m,
      std::regex(R"re(\{"pull_key":"([A-Za-z0-9+/=]+)","cipher_text":"([A-Za-z0-9+/=]+)",)re"
                 R"re("public_key_version":1\})re")));
  std::string wrapped;
  std::string opened_key;
  ASSERT_TRUE(Base64Decode(m[1].str().data(), m[1].length(), &wrapped));
  // 128 bytes is one RSA block of the 1024-bit test key.
  EXPECT_EQ(wrapped.size(), 128U);
  ASSERT_TRUE(vantry_config_server::ServerKeys::RsaDecrypt(private_pem, wrapped, &opened_key));
  EXPECT_EQ(opened_key, key);
  std::string cipher;
  ASSERT_TRUE(Base64Decode(m[2].str().data(), m[2].length(), &cipher));
  // Decrypting under the zero counter with the returned key must reproduce the document byte for
  // byte.
  std::string plain(cipher.size(), '\0');
  AesDecrypt(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(), key, kZero,
             reinterpret_cast<unsigned char*>(plain.data()));
  EXPECT_EQ(plain, document);

  // A public key that cannot be read yields kCodeKeyNotEncrypted.
  EXPECT_EQ(BuildPullEnvelope(document, "garbage", &key, &payload), kCodeKeyNotEncrypted);
}

TEST(PullAnswerTest, EnvelopeHandling) {
  const std::string key = "abcdefghijklmnop";
  const std::string good =
      Seal(R"({"context":"c9","configs":[{"key":"k","op":1,"value":"v"}]})", key);
  struct Case {
    const char* name;
    std::string body;
    std::string key;
    int32_t code;
    FailureKind kind;
  };
  const std::string sealed = R"({"cipher_text":")" + good + "\"}";
  // An empty body or key gives kCodeEmptyAnswer. Faults found before the key is used (bad JSON,
  // wrong member types, bad Base64) are kDecode, and faults once decryption runs (wrong or
  // wrong-size key, truncated cipher, plaintext not an object) are kDecrypt. A nonzero ret_code
  // gives kCodeNetworkFail whether or not cipher_text is present, and a ret_code written as a
  // string is undecodable.
  const Case cases[] = {
      {"ok", sealed, key, kCodeSuccess, FailureKind::kNone},
      {"ok with ret_code 0", R"({"ret_code":0,"cipher_text":")" + good + "\"}", key, kCodeSuccess,
       FailureKind::kNone},
      {"empty body", "", key, kCodeEmptyAnswer, FailureKind::kDecode},
      {"empty key", sealed, "", kCodeEmptyAnswer, FailureKind::kDecode},
      {"not json", "<html>", key, kCodeUndecodable, FailureKind::kDecode},
      {"not an object", "[1]", key, kCodeUndecodable, FailureKind::kDecode},
      {"ret_code not int", R"({"ret_code":"0","cipher_text":")" + good + "\"}", key,
       kCodeUndecodable, FailureKind::kDecode},
      {"cipher_text not string", R"({"cipher_text":5})", key, kCodeUndecodable,
       FailureKind::kDecode},
      {"missing cipher_text", R"({"ret_code":0})", key, kCodeUndecodable, FailureKind::kDecode},
      {"bad base64", R"({"cipher_text":"@@@@"})", key, kCodeUndecodable, FailureKind::kDecode},
      {"wrong key", sealed, "ponmlkjihgfedcba", kCodeUndecodable, FailureKind::kDecrypt},
      {"key of wrong size", sealed, "short", kCodeUndecodable, FailureKind::kDecrypt},
      {"truncated", R"({"cipher_text":")" + good.substr(0, 8) + "\"}", key, kCodeUndecodable,
       FailureKind::kDecrypt},
      {"plain not object", R"({"cipher_text":")" + Seal("[]", key) + "\"}", key, kCodeUndecodable,
       FailureKind::kDecrypt},
      {"ret_code 5", R"({"ret_code":5,"cipher_text":")" + good + "\"}", key, kCodeNetworkFail,
       FailureKind::kServerCode},
      {"ret_code 5 alone", R"({"ret_code":5})", key, kCodeNetworkFail, FailureKind::kServerCode},
  };
  for (const auto& c : cases) {
    PullResponse response;
    RequestFailure failure;
    // failure is a fresh object for every case, so its kind and text come from this call alone.
    EXPECT_EQ(OpenPullAnswer(c.body, c.key, &response, &failure), c.code) << c.name;
    EXPECT_EQ(failure.kind, c.kind) << c.name;
    // Failure text is filled for every failure and left empty on success.
    EXPECT_EQ(failure.text.empty(), c.kind == FailureKind::kNone) << c.name;
    if (c.kind == FailureKind::kServerCode) {
      // A server-code failure carries the server's ret_code, 5 here, in detail.
      EXPECT_EQ(failure.detail, 5) << c.name;
    }
    if (c.code == kCodeSuccess) {
      EXPECT_EQ(response.context, "c9");
      ASSERT_EQ(response.configs.size(), 1U);
      EXPECT_EQ(response.configs[0].value, "v");
    }
  }
}

// 20000 entries check that a large answer decodes whole and in order, the last key being k19999.
TEST(PullAnswerTest, HugeConfigArrayDecodes) {
  const std::string key = GenerateAesKey();
  std::string doc = R"({"context":"c","configs":[)";
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) doc += ',';
    doc += R"({"key":"k)" + std::to_string(i) + R"(","op":1,"value":"{}"})";
  }
  doc += "]}";
  PullResponse response;
  ASSERT_EQ(OpenPullAnswer(R"({"cipher_text":")" + Seal(doc, key) + "\"}", key, &response),
            kCodeSuccess);
  EXPECT_EQ(response.configs.size(), 20000U);
  EXPECT_EQ(response.configs.back().key, "k19999");
}

}  // namespace
}  // namespace zendra
