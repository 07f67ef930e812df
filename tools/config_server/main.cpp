// vantry-config-server: a local configuration server for development, demos
// and tests.
#include <getopt.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "tools/common/tool_cli.h"
#include "tools/config_server/config_server.h"

namespace {

std::atomic<int> g_signal{0};

void OnSignal(int number) {
  g_signal = number;
}

constexpr const char* kHelp = R"(usage: vantry-config-server --state DIR [options]

Serves "/v3/config/pull" and "/v1/event/report" over HTTPS on 127.0.0.1.
On first run it creates in DIR a CA (ca.pem), a server certificate for
127.0.0.1/localhost and an RSA-1024 key pair (rsa_public.pem); it prints the
CA file and the public key, which a client puts in its server profile.

options:
  -s, --state DIR      state folder (created when missing)          [required]
  -c, --config FILE    configuration spaces (JSON, format below); re-read on
                       SIGHUP or POST /admin/reload
  -p, --port N         port to listen on (default: a free one, printed); a
                       port another server listens on is an error
  -S, --salt TEXT      signature salt (default: the client's built-in salt)
      --http-status N  fault: answer every pull with HTTP status N
      --ret-code N     fault: answer every pull with "ret_code" N
      --delay-ms N     fault: wait N ms before answering a pull
      --garbage        fault: answer every pull with a body that is not JSON
  -h, --help           this text
      --version        print the version

configuration file:
  {
    "app_keys": { "<app id>": "<app key>" },
    "spaces": [
      { "app_id": "<app id>", "system_id": 10010, "env": "", "target": 0,
        "bizData": { ... },                              (optional)
        "entries": [
          { "key": "k1",
            "value": {"config_value_type": 1, "config_value": "v", "switch_state": 0},
            "scene_ids": [7, 9],                         (for scene pulls)
            "debugInfo": "text",
            "report": {"hitSubTaskID": "12"},
            "bizContent": {"tab": {"expData": "e", "conditionID": "c"}} } ] } ]
  }
  "value" may also be given as a string holding the value document.

"context" of an answer is a revision token: a full pull carrying the current
token gets only what changed since (op 1 added or changed, op 2 deleted); any
other token gets every entry with "isOverwrite" true. Key and scene pulls
answer the requested entries and hand the client's token back.

admin paths (same listener, loopback only):
  GET  /admin/state      spaces, entries and revisions
  GET  /admin/requests   the last 100 decrypted pull documents
  POST /admin/entries    {"app_id","system_id","env","target","app_key"?,
                          "bizData"?,"set":[entries],"delete":["key",...]}
  POST /admin/faults     {"http_status":500,"ret_code":5,"delay_ms":100,
                          "body":"garbage|missing_cipher|bad_base64|truncated|
                          plain_garbage","count":N}   ({} clears them)
  POST /admin/reload     re-read --config

answer "ret_code": 1 bad envelope, 2 undecryptable, 3 bad signature,
4 unknown app id.

exit status: 0 stopped by a signal, 1 cannot serve, 2 bad command line.
)";

constexpr const char* kName = "vantry-config-server";

}  // namespace

int main(int argc, char** argv) {
  vantry_config_server::ServerOptions options;
  vantry_config_server::Faults faults;
  enum { kHttpStatus = VANTRY_TOOL_OPT_VERSION + 1, kRetCode, kDelayMs, kGarbage };
  static const option kOptions[] = {{"state", required_argument, nullptr, 's'},
                                    {"config", required_argument, nullptr, 'c'},
                                    {"port", required_argument, nullptr, 'p'},
                                    {"salt", required_argument, nullptr, 'S'},
                                    {"http-status", required_argument, nullptr, kHttpStatus},
                                    {"ret-code", required_argument, nullptr, kRetCode},
                                    {"delay-ms", required_argument, nullptr, kDelayMs},
                                    {"garbage", no_argument, nullptr, kGarbage},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, VANTRY_TOOL_OPT_VERSION},
                                    {nullptr, 0, nullptr, 0}};
  for (int opt; (opt = getopt_long(argc, argv, "s:c:p:S:h", kOptions, nullptr)) != -1;) {
    switch (opt) {
      case 's':
        options.state_dir = optarg;
        break;
      case 'c':
        options.config_file = optarg;
        break;
      case 'S':
        options.sign_salt = optarg;
        break;
      case 'p':
        if (!vantry_tool_parse_int(optarg, 0, 65535, &options.port)) {
          return vantry_tool_usage_error(kName, "--port needs a number from 0 to 65535");
        }
        break;
      case kHttpStatus:
      case kRetCode:
      case kDelayMs: {
        int* target = opt == kHttpStatus ? &faults.http_status
                      : opt == kRetCode  ? &faults.ret_code
                                         : &faults.delay_ms;
        if (!vantry_tool_parse_int(optarg, 0, 1000000000, target)) {
          return vantry_tool_usage_error(kName,
                                         "--http-status, --ret-code and --delay-ms need a "
                                         "non-negative number");
        }
        break;
      }
      case kGarbage:
        faults.body = "garbage";
        break;
      case 'h':
        std::cout << kHelp;
        return 0;
      case VANTRY_TOOL_OPT_VERSION:
        vantry_tool_print_version(kName);
        return 0;
      default:
        return vantry_tool_usage_error(kName, nullptr);
    }
  }
  if (optind < argc) {
    return vantry_tool_usage_error(
        kName, ("unexpected argument '" + std::string(argv[optind]) + "'").c_str());
  }
  if (options.state_dir.empty()) return vantry_tool_usage_error(kName, "--state DIR is required");

  vantry_config_server::ConfigServer server;
  std::string error;
  if (!server.Start(options, &error)) {
    std::cerr << kName << ": " << error << "\n";
    return VANTRY_TOOL_EXIT_FAILURE;
  }
  server.SetFaults(faults);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
#ifdef SIGHUP
  std::signal(SIGHUP, OnSignal);
#endif
  std::cout << "ca_file=" << server.keys().ca_file() << "\n"
            << "public_key_file=" << options.state_dir << "/rsa_public.pem\n"
            << server.keys().public_key_pem() << "url=" << server.base_url() << "\n"
            << "port=" << server.port() << "\n"
            << std::flush;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int number = g_signal.exchange(0);
#ifdef SIGHUP
    if (number == SIGHUP) {
      if (!server.Reload(&error)) std::cerr << "reload failed: " << error << "\n";
      continue;
    }
#endif
    if (number != 0) break;
  }
  server.Stop();
  return 0;
}
