// vantry-config-server: a local configuration server for development, demos
// and tests.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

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
  --state DIR        state folder (created when missing)            [required]
  --config FILE      configuration spaces (JSON, format below); re-read on
                     SIGHUP or POST /admin/reload
  --port N           port to listen on (default: a free one, printed)
  --salt TEXT        signature salt (default: the client's built-in salt)
  --http-status N    fault: answer every pull with HTTP status N
  --ret-code N       fault: answer every pull with "ret_code" N
  --delay-ms N       fault: wait N ms before answering a pull
  --garbage          fault: answer every pull with a body that is not JSON
  --help             this text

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
)";

bool NeedValue(int argc, char** argv, int* i, std::string* out) {
  if (*i + 1 >= argc) {
    std::cerr << argv[*i] << " needs a value\n";
    return false;
  }
  *out = argv[++*i];
  return true;
}

bool ToInt(const std::string& text, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > 1000000000) return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vantry_config_server::ServerOptions options;
  vantry_config_server::Faults faults;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--state") {
      if (!NeedValue(argc, argv, &i, &options.state_dir)) return 2;
    } else if (arg == "--config") {
      if (!NeedValue(argc, argv, &i, &options.config_file)) return 2;
    } else if (arg == "--salt") {
      if (!NeedValue(argc, argv, &i, &options.sign_salt)) return 2;
    } else if (arg == "--port" || arg == "--http-status" || arg == "--ret-code" ||
               arg == "--delay-ms") {
      int number = 0;
      if (!NeedValue(argc, argv, &i, &value) || !ToInt(value, &number)) {
        std::cerr << arg << " needs a non-negative number\n";
        return 2;
      }
      if (arg == "--port") options.port = number;
      if (arg == "--http-status") faults.http_status = number;
      if (arg == "--ret-code") faults.ret_code = number;
      if (arg == "--delay-ms") faults.delay_ms = number;
    } else if (arg == "--garbage") {
      faults.body = "garbage";
    } else {
      std::cerr << "unknown argument " << arg << "\n"
                << "try --help\n";
      return 2;
    }
  }
  if (options.state_dir.empty()) {
    std::cerr << "--state DIR is required; try --help\n";
    return 2;
  }

  vantry_config_server::ConfigServer server;
  std::string error;
  if (!server.Start(options, &error)) {
    std::cerr << "vantry-config-server: " << error << "\n";
    return 1;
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
