// vantry-res-server: serves a folder over plain HTTP on 127.0.0.1 and logs
// every request, so a demo can show which loads reached the network.
#include <httplib.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "tools/common/exclusive_port.h"

namespace {

constexpr const char* kHelp = R"(usage: vantry-res-server --root DIR [--port N]

Serves the files under DIR at http://127.0.0.1:PORT/. Prints "url=..." once
listening, then one line per request: method, path, status, body bytes.
Stops on SIGINT or SIGTERM.
)";

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    }
    if ((arg == "--root" || arg == "--port") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--root") {
        root = value;
      } else {
        char* end = nullptr;
        const long number = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || number < 0 || number > 65535) {
          std::cerr << "--port needs a number from 0 to 65535\n";
          return 2;
        }
        port = static_cast<int>(number);
      }
      continue;
    }
    std::cerr << "unknown argument " << arg << "\ntry --help\n";
    return 2;
  }
  if (root.empty()) {
    std::cerr << "--root DIR is required; try --help\n";
    return 2;
  }

  httplib::Server server;
  // Only GET and HEAD are routed, and the mount point refuses paths that
  // climb out of the root.
  if (!server.set_mount_point("/", root)) {
    std::cerr << "vantry-res-server: " << root << " is not a folder\n";
    return 1;
  }
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    std::printf("%s %s %d %zu\n", request.method.c_str(), request.path.c_str(), response.status,
                response.body.size());
    std::fflush(stdout);
  });
  const std::string host = "127.0.0.1";
  vantry_tools::ListenExclusively(&server);
  errno = 0;
  const int bound =
      port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "vantry-res-server: " << vantry_tools::BindFailure(host, port) << "\n";
    return 1;
  }
  // Signals are taken by one thread with sigtimedwait: stopping the server is not
  // safe inside a handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::atomic<bool> listening{true};
  std::thread stopper([&server, &listening, signals] {
    const timespec poll{0, 200 * 1000 * 1000};
    while (listening) {
      if (sigtimedwait(&signals, nullptr, &poll) > 0) {
        server.stop();
        return;
      }
    }
  });
  std::printf("url=http://%s:%d\n", host.c_str(), bound);
  std::fflush(stdout);
  server.listen_after_bind();
  listening = false;
  stopper.join();
  return 0;
}
