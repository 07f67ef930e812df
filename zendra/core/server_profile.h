#ifndef ZENDRA_CORE_SERVER_PROFILE_H_
#define ZENDRA_CORE_SERVER_PROFILE_H_

#include <string>

#include "platform/vantry_export.h"

namespace zendra {

// Where and how every client of the process reaches the configuration server.
// Empty texts mean the built-in default.
struct ServerProfile {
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
};

// Applies to requests sent after the call; safe from any thread. Empty
// texts keep the defaults.
VANTRY_API void SetServerProfile(const ServerProfile& profile);
// The profile in force, with defaults filled in.
VANTRY_API ServerProfile GetServerProfile();
// The compiled-in defaults.
VANTRY_API ServerProfile DefaultServerProfile();

}  // namespace zendra

#endif  // ZENDRA_CORE_SERVER_PROFILE_H_
