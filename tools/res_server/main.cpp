// vantry-res-server: serves a folder over plain HTTP on 127.0.0.1 and logs
// every request, so a demo can show which loads reached the network.
#include <httplib.h>

#include <getopt.h>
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
#include "tools/common/tool_cli.h"

namespace {

constexpr const char* kName = "vantry-res-server";

// Handed to vantry_tool_common_option along with every option the switch does not handle itself.
constexpr const char* kHelp = R"(usage: vantry-res-server --root DIR [--port N]

Serves the files under DIR at http://127.0.0.1:PORT/. Prints "url=..." once
listening, then one line per request: method, path, status, body bytes.
Stops on SIGINT or SIGTERM.

options:
  -r, --root DIR     folder to serve                                [required]
  -p, --port N       port to listen on (default: a free one, printed); a port
                     another server listens on is an error
  -h, --help         this text
      --version      print the version

exit status: 0 stopped by a signal, 1 cannot serve, 2 bad command line.
)";

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  int port = 0;
  static const option kOptions[] = {{"root", required_argument, nullptr, 'r'},
                                    {"port", required_argument, nullptr, 'p'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, VANTRY_TOOL_OPT_VERSION},
                                    {nullptr, 0, nullptr, 0}};
  for (int opt; (opt = getopt_long(argc, argv, "r:p:h", kOptions, nullptr)) != -1;) {
    switch (opt) {
      case 'r':
        root = optarg;
        break;
      case 'p':
        // Port 0 is accepted and means any free port, chosen at bind time below.
        if (!vantry_tool_parse_int(optarg, 0, 65535, &port)) {
          return vantry_tool_usage_error(kName, "--port needs a number from 0 to 65535");
        }
        break;
      default:
        return vantry_tool_common_option(kName, opt, kHelp);
    }
  }
  if (vantry_tool_has_operands(kName, argc, argv) != 0) return VANTRY_TOOL_EXIT_USAGE;
  if (root.empty()) return vantry_tool_usage_error(kName, "--root DIR is required");

  httplib::Server server;
  // Only GET and HEAD are routed, and the mount point refuses paths that
  // climb out of the root.
  if (!server.set_mount_point("/", root)) {
    std::cerr << "vantry-res-server: " << root << " is not a folder\n";
    return 1;
  }
  // Runs after each handled request; the flush makes each line visible at once to a reader on a
  // pipe.
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    std::printf("%s %s %d %zu\n", request.method.c_str(), request.path.c_str(), response.status,
                response.body.size());
    std::fflush(stdout);
  });
  const std::string host = "127.0.0.1";
  vantry_tools::ListenExclusively(&server);
  // Cleared so that an errno seen after a failed bind was set by that attempt.
  errno = 0;
  // bind_to_any_port yields the chosen port or -1, and a failed fixed-port bind maps to -1 here,
  // so both failures land in bound <= 0.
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
  // Blocked before the stopper thread and the server's worker threads start, so they inherit the
  // mask, and SIGINT or SIGTERM stays pending for sigtimedwait instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::atomic<bool> listening{true};
  std::thread stopper([&server, &listening, signals] {
    // The 200 ms timeout lets the thread see `listening` turn false and exit when the server stops
    // for another reason.
    const timespec poll{0, 200 * 1000 * 1000};
    while (listening) {
      // A positive return is the caught signal number; on a timeout it returns -1 and the loop
      // polls again.
      if (sigtimedwait(&signals, nullptr, &poll) > 0) {
        server.stop();
        return;
      }
    }
  });
  // Printed only after a successful bind, so a reader may connect as soon as it sees the url line.
  std::printf("url=http://%s:%d\n", host.c_str(), bound);
  std::fflush(stdout);
  server.listen_after_bind();
  // Ends the stopper's loop within one poll period, so the join cannot hang.
  listening = false;
  stopper.join();
  return 0;
}
