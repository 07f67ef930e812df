/*
 * Builds the encrypted body of a pull request and opens the server's answer to it.
 * BuildPullEnvelope draws a fresh AES key and encrypts the document with it in CTR mode. It wraps
 * that key with an RSA public key and writes both, in Base64, into a small JSON envelope. The
 * caller keeps the returned AES key and later hands it, with the answer body, to OpenPullAnswer.
 * OpenPullAnswer reads ret_code and cipher_text from the outer JSON, Base64-decodes and decrypts
 * with that key, and decodes the inner document into a PullResponse.
 */
#include "zendra/core/internal/net/zendra_pull_envelope.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "zendra/core/base64.h"
#include "zendra/core/internal/net/zendra_protocol_decoder.h"
#include "zendra/core/internal/util/crypto_util.h"
#include "zendra/core/internal/util/json_util.h"
#include "zendra/core/server_profile.h"
#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

// The one counter block both BuildPullEnvelope and OpenPullAnswer pass to AES, so an answer opens
// only if it was encrypted with this same block.
const unsigned char kZeroCounter[kAesKeyLength] = {};

// Returns null when the member is absent; it is only called after the body has been checked to be
// an object.
const Json::Value* Find(const Json::Value& object, const char* name) {
  return object.find(name, name + std::strlen(name));
}

}  // namespace

int32_t BuildPullEnvelope(const std::string& document, std::string* aes_key, std::string* payload) {
  return BuildPullEnvelope(document, GetServerProfile().public_key_pem, aes_key, payload);
}

int32_t BuildPullEnvelope(const std::string& document, const std::string& public_key_pem,
                          std::string* aes_key, std::string* payload) {
  static const char* const kOp = "SendPullRequestTask";
  std::string key;
  // CTR mode keeps the length, so the cipher text is exactly as long as the document.
  std::vector<unsigned char> cipher(document.size());
  try {
    key = GenerateAesKey();
    AesEncrypt(reinterpret_cast<const unsigned char*>(document.data()), document.size(), key,
               kZeroCounter, cipher.data());
  } catch (const std::exception& e) {
    ZD_LOG_ERROR(kOp, "%s", e.what());
    return kCodeUndecodable;
  }
  const std::vector<unsigned char> wrapped = RsaEncryptWithPublicKey(key, public_key_pem);
  // RsaEncryptWithPublicKey returns an empty vector on every failure, so this check also catches
  // an unloadable key or a denied crypto use; only a 128-byte result goes out.
  if (wrapped.size() != 128) {
    ZD_LOG_ERROR(kOp, "RsaEncryptWithPublicKey fail, size=%zu", wrapped.size());
    return kCodeKeyNotEncrypted;
  }
  // Outputs are written only after this point, so on any failure aes_key and payload keep their
  // old contents.
  std::string cipher_text;
  std::string pull_key;
  Base64Encode(cipher.data(), cipher.size(), &cipher_text);
  Base64Encode(wrapped.data(), wrapped.size(), &pull_key);
  // Base64 needs no JSON escaping, so the envelope is written by hand, exactly.
  std::string out;
  // The fixed text around the two Base64 strings is 55 characters, so 64 spare bytes avoid
  // regrowth.
  out.reserve(pull_key.size() + cipher_text.size() + 64);
  out += R"({"pull_key":")";
  out += pull_key;
  out += R"(","cipher_text":")";
  out += cipher_text;
  out += R"(","public_key_version":1})";
  *aes_key = std::move(key);
  *payload = std::move(out);
  return kCodeSuccess;
}

int32_t OpenPullAnswer(const std::string& body, const std::string& aes_key, PullResponse* response,
                       RequestFailure* failure) {
  static const char* const kOp = "HandleSuccess";
  // Records the cause when a failure slot was given and returns the code unchanged; detail carries
  // the server's ret_code.
  auto refuse = [failure](int32_t code, FailureKind kind, std::string text, int32_t detail = 0) {
    if (failure != nullptr) *failure = RequestFailure{kind, detail, std::move(text)};
    return code;
  };
  if (body.empty() || aes_key.empty()) {
    // The key itself stays out of the log.
    ZD_LOG_ERROR(kOp, "data:%s or aes_key:%s is empty", body.c_str(),
                 aes_key.empty() ? "" : "<set>");
    return refuse(kCodeEmptyAnswer, FailureKind::kDecode, "the answer was empty");
  }
  Json::Value envelope;
  if (!ParseJsonQuietly(body, &envelope) || !envelope.isObject()) {
    ZD_LOG_ERROR(kOp, "json_string to json fail, json_string=[%s]", body.c_str());
    return refuse(kCodeUndecodable, FailureKind::kDecode, "the answer is not a JSON object");
  }
  // A missing ret_code counts as 0; a present one must be an int.
  int32_t ret_code = 0;
  if (const Json::Value* code = Find(envelope, "ret_code")) {
    if (!code->isInt()) {
      ZD_LOG_ERROR(kOp, "DecodeJsonProperty fail, json=[%s]", ToStyledText(envelope).c_str());
      return refuse(kCodeUndecodable, FailureKind::kDecode, "the answer's ret_code is no number");
    }
    ret_code = code->asInt();
  }
  // A missing cipher_text stays empty and falls into the no-cipher branch below.
  std::string cipher_text;
  if (const Json::Value* text = Find(envelope, "cipher_text")) {
    if (!text->isString()) {
      ZD_LOG_ERROR(kOp, "DecodeJsonProperty fail, json=[%s]", ToStyledText(envelope).c_str());
      return refuse(kCodeUndecodable, FailureKind::kDecode, "the answer's cipher_text is no text");
    }
    cipher_text = text->asString();
  }
  std::string cipher;
  // For example, {"ret_code":5} gives the network-failure code with detail 5, while {"ret_code":0}
  // with no cipher text is undecodable.
  if (!Base64Decode(cipher_text.data(), cipher_text.size(), &cipher) || cipher.empty()) {
    // A failing answer often carries no cipher text; its code still counts.
    if (ret_code != 0) {
      ZD_LOG_ERROR(kOp, "Response fail, code=[%d]", ret_code);
      return refuse(kCodeNetworkFail, FailureKind::kServerCode,
                    "the server answered ret_code " + std::to_string(ret_code), ret_code);
    }
    ZD_LOG_ERROR(kOp, "DecodeZendraPullResponse decode base64 fail");
    return refuse(kCodeUndecodable, FailureKind::kDecode, "the answer carries no cipher text");
  }
  std::string plain(cipher.size(), '\0');
  try {
    // Checking the length here turns a wrong-sized key into the same decrypt refusal as an OpenSSL
    // error.
    if (aes_key.size() != kAesKeyLength) throw std::runtime_error("AES key must be 16 bytes");
    AesDecrypt(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(), aes_key,
               kZeroCounter, reinterpret_cast<unsigned char*>(plain.data()));
  } catch (const std::exception& e) {
    ZD_LOG_ERROR(kOp, "%s", e.what());
    return refuse(kCodeUndecodable, FailureKind::kDecrypt, e.what());
  }
  ZD_LOG_WARN(kOp, "DecodeZendraPullResponse data_raw:%s", plain.c_str());
  Json::Value document;
  PullResponse decoded;
  if (!ParseJsonQuietly(plain, &document) || !DecodeZendraPullResponse(document, &decoded)) {
    ZD_LOG_ERROR(kOp, "DecodeZendraPullResponse fail");
    // A wrong key yields bytes that are no document, as a garbled answer does.
    return refuse(kCodeUndecodable, FailureKind::kDecrypt,
                  "the answer did not decrypt to a document with the request's key");
  }
  // A non-zero ret_code is refused even when the document decoded, and response stays untouched;
  // it is written only on success.
  decoded.code = ret_code;
  if (ret_code != 0) {
    ZD_LOG_ERROR(kOp, "Response fail, code=[%d]", ret_code);
    return refuse(kCodeNetworkFail, FailureKind::kServerCode,
                  "the server answered ret_code " + std::to_string(ret_code), ret_code);
  }
  *response = std::move(decoded);
  return kCodeSuccess;
}

}  // namespace zendra
