#ifndef TOOLS_CONFIG_SERVER_CONFIG_SERVER_H_
#define TOOLS_CONFIG_SERVER_CONFIG_SERVER_H_

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/config_server/config_space_store.h"
#include "tools/config_server/server_keys.h"

namespace httplib {
class SSLServer;
}

namespace vantry_config_server {

struct ServerOptions {
  std::string state_dir;
  std::string config_file;  // optional
  std::string host = "127.0.0.1";
  int port = 0;           // 0 picks a free port
  std::string sign_salt;  // empty: the client's built-in salt
};

// Fault switches for tests. `count` < 0 applies to every later pull, else to
// that many pulls.
struct Faults {
  int http_status = 200;
  int ret_code = 0;
  int delay_ms = 0;
  // "", "garbage", "missing_cipher", "bad_base64", "truncated", "plain_garbage"
  std::string body;
  // When set: the answer document sent, encrypted as usual, in place of the
  // space's own answer (a server that answers wrongly).
  std::string document;
  int count = -1;
  bool Active() const {
    return http_status != 200 || ret_code != 0 || delay_ms > 0 || !body.empty() ||
           !document.empty();
  }
};

// Serves the pull and report paths over HTTPS, with admin paths under
// "/admin/" on the same loopback listener.
class ConfigServer {
 public:
  ConfigServer();
  ~ConfigServer();
  ConfigServer(const ConfigServer&) = delete;
  ConfigServer& operator=(const ConfigServer&) = delete;

  bool Start(const ServerOptions& options, std::string* error);
  void Stop();

  int port() const { return port_; }
  std::string base_url() const;
  const ServerKeys& keys() const { return keys_; }
  ConfigSpaceStore& store() { return store_; }

  void SetFaults(const Faults& faults);
  bool Reload(std::string* error);
  // Decrypted pull documents, oldest first (the last 100).
  std::deque<Json::Value> ReceivedPulls() const;
  int64_t report_count() const { return report_count_; }

  // Answers one pull envelope: HTTP status and body. Public for tests.
  int HandlePull(const std::string& body, std::string* answer);

 private:
  bool TakeFault(Faults* fault);
  void InstallRoutes();

  ServerOptions options_;
  ServerKeys keys_;
  ConfigSpaceStore store_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  Faults faults_;
  std::deque<Json::Value> pulls_;
  std::atomic<int64_t> report_count_{0};
};

}  // namespace vantry_config_server

#endif  // TOOLS_CONFIG_SERVER_CONFIG_SERVER_H_
