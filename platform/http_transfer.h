// Ties an HTTP client of cpp-httplib to a Transfer (platform/transfer_runtime.h):
// the transfer can then break the client's connection at any moment, and the
// client connects within the transfer's connect time-out and checks TLS peers
// as the trust settings say. Header-only: only code that already uses the
// HTTP library includes it.
#ifndef PLATFORM_HTTP_TRANSFER_H_
#define PLATFORM_HTTP_TRANSFER_H_

#include <httplib.h>

#include <chrono>

#include "platform/transfer_runtime.h"

namespace platform {

// `transfer` must outlive every request the client sends. Redirect targets
// inherit the settings, their sockets included.
inline void attachHttpClient(httplib::Client& client, Transfer* transfer,
                             const TransferTrust& trust) {
  client.set_socket_options([transfer](socket_t socket) { transfer->attachSocket(socket); });
  const auto connect = transfer->limits().connectTimeout;
  if (connect.count() > 0) {
    client.set_connection_timeout(std::chrono::duration_cast<std::chrono::microseconds>(connect));
  }
  client.enable_server_certificate_verification(trust.verifyPeer);
  if (!trust.caFile.empty()) client.set_ca_cert_path(trust.caFile);
}

}  // namespace platform

#endif  // PLATFORM_HTTP_TRANSFER_H_
