#ifndef ZENDRA_CORE_SERVER_PROFILE_H_
#define ZENDRA_CORE_SERVER_PROFILE_H_

#include <cstdint>
#include <string>

#include "platform/vantry_export.h"

namespace zendra {

// Where and how every client of the process reaches the configuration server.
// Empty texts and limits of 0 or less mean the built-in default.
struct ServerProfile {
  static constexpr int64_t kDefaultConnectTimeoutMs = 15000;
  static constexpr int64_t kDefaultRequestDeadlineMs = 30000;
  static constexpr int64_t kDefaultMaxAnswerBytes = 16 * 1024 * 1024;

  // Base URLs for host environments 0, 1 and 2.
  std::string release_url;
  std::string test_url;
  std::string pre_release_url;
  // The server's RSA public key; wraps each pull's AES key.
  std::string public_key_pem;
  // Mixed into each pull's signature.
  std::string sign_salt;
  // PEM bundle of trusted CAs; empty uses the system store.
  std::string ca_file;
  bool verify_peer = true;
  // Establishing a connection, TLS handshake included (15 s).
  int64_t connect_timeout_ms = 0;
  // The whole of one pull or report, connect to last byte (30 s).
  int64_t request_deadline_ms = 0;
  // Largest answer accepted; a larger one is refused while it arrives (16 MiB).
  int64_t max_answer_bytes = 0;
};

// Applies to requests sent after the call; safe from any thread. Empty
// texts and limits of 0 or less keep the defaults.
VANTRY_API void SetServerProfile(const ServerProfile& profile);
// The profile in force, with defaults filled in.
VANTRY_API ServerProfile GetServerProfile();
// The compiled-in defaults.
VANTRY_API ServerProfile DefaultServerProfile();

}  // namespace zendra

#endif  // ZENDRA_CORE_SERVER_PROFILE_H_
