#ifndef ZENDRA_CORE_INTERNAL_NET_ZENDRA_PULL_ENVELOPE_H_
#define ZENDRA_CORE_INTERNAL_NET_ZENDRA_PULL_ENVELOPE_H_

#include <cstdint>
#include <string>

#include "zendra/core/internal/net/pull_response.h"
#include "zendra/core/request_failure.h"
#include "zendra/core/zendra_result_code.h"

namespace zendra {

// Result codes of one pull exchange.
constexpr int32_t kCodeSuccess = kZendraOk;
constexpr int32_t kCodeNetworkFail = kZendraNetworkFailure;
constexpr int32_t kCodeEmptyAnswer = kZendraEmptyAnswer;
constexpr int32_t kCodeUndecodable = kZendraUndecodableAnswer;
constexpr int32_t kCodeKeyNotEncrypted = kZendraKeyNotEncrypted;

// Encrypts a pull document under a fresh AES key wrapped with the profile's
// public key and builds {"pull_key":…,"cipher_text":…,"public_key_version":1}.
// Returns 0, 400 when the key cannot be wrapped, 202 when AES fails.
int32_t BuildPullEnvelope(const std::string& document, std::string* aes_key, std::string* payload);
int32_t BuildPullEnvelope(const std::string& document, const std::string& public_key_pem,
                          std::string* aes_key, std::string* payload);

// Opens the server's answer body with the request's key: 0 with `response`
// filled, 200 for a non-zero "ret_code", 201 for an empty body or key, 202
// for anything that does not parse, decode or decrypt. `failure`, when
// given, receives the cause of a refusal.
int32_t OpenPullAnswer(const std::string& body, const std::string& aes_key, PullResponse* response,
                       RequestFailure* failure = nullptr);

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_ZENDRA_PULL_ENVELOPE_H_
