// Settings of the library's network exchanges, as plain records: what the
// public download service takes from a host, apart from the transfer
// machinery in platform/transfer_runtime.h.
#ifndef PLATFORM_TRANSFER_SETTINGS_H_
#define PLATFORM_TRANSFER_SETTINGS_H_

#include <chrono>
#include <string>

namespace platform {

// How TLS exchanges check the server.
struct TransferTrust {
  // PEM bundle of trusted CAs; empty uses the system store.
  std::string caFile;
  bool verifyPeer = true;
};

// Limits of one exchange; zero means no limit.
struct TransferLimits {
  // Establishing the connection (TCP and TLS handshake).
  std::chrono::milliseconds connectTimeout{15000};
  // The whole exchange, from its start.
  std::chrono::milliseconds deadline{0};
  // Time without any byte arriving, from the start or the last byte.
  std::chrono::milliseconds stallLimit{0};
};

}  // namespace platform

#endif  // PLATFORM_TRANSFER_SETTINGS_H_
