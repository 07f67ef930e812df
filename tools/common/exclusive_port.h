// The local servers' listening socket.
#ifndef TOOLS_COMMON_EXCLUSIVE_PORT_H_
#define TOOLS_COMMON_EXCLUSIVE_PORT_H_

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vantry_tools {

// cpp-httplib's default socket options set SO_REUSEPORT, which lets a second
// server listen on a port another one already has: the kernel then spreads
// the connections over both and clients see either. Address reuse alone still
// allows a quick restart while old connections linger, but a taken port
// fails the bind.
inline void ListenExclusively(httplib::Server* server) {
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
}

// Why binding `host:port` just failed, for the tools' error lines; call it
// right after the failed bind, while errno still tells.
inline std::string BindFailure(const std::string& host, int port) {
  const int err = errno;
  std::string text = "cannot listen on " + host + ":" + std::to_string(port);
  if (err == EADDRINUSE) return text + ": the port is already in use";
  if (err != 0) return text + ": " + std::strerror(err);
  return text;
}

}  // namespace vantry_tools

#endif  // TOOLS_COMMON_EXCLUSIVE_PORT_H_
