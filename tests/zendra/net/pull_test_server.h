// HTTPS test servers for the configuration transport.
#ifndef TESTS_ZENDRA_NET_PULL_TEST_SERVER_H_
#define TESTS_ZENDRA_NET_PULL_TEST_SERVER_H_

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/config_server/server_keys.h"

namespace zendra_net_test {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using vantry_config_server::ServerKeys;

inline void WriteText(const fs::path& path, const std::string& text) {
  // Writes through a temporary stream in binary mode; the file is closed when the statement ends.
  // Write errors are not checked.
  std::ofstream(path, std::ios::binary) << text;
}

// A TLS identity on disk: CA file plus certificate and key for `hosts`.
struct Identity {
  fs::path ca, cert, key;
  // Generates a new CA and a leaf certificate for `hosts`, and writes them as <name>_ca.pem,
  // <name>_cert.pem and <name>_key.pem in `dir`. If generation fails, the test is marked failed
  // but the files are still written.
  Identity(const fs::path& dir, const std::string& name, const std::vector<std::string>& hosts) {
    std::string ca_pem, ca_key, cert_pem, cert_key;
    EXPECT_TRUE(ServerKeys::GenerateCertificates(hosts, &ca_pem, &ca_key, &cert_pem, &cert_key));
    ca = dir / (name + "_ca.pem");
    cert = dir / (name + "_cert.pem");
    key = dir / (name + "_key.pem");
    WriteText(ca, ca_pem);
    WriteText(cert, cert_pem);
    WriteText(key, cert_key);
  }
};

// A real HTTPS server on 127.0.0.1 whose pull path answers by the body it gets.
class TestServer {
 public:
  explicit TestServer(const Identity& id) : server_(id.cert.c_str(), id.key.c_str()) {
    server_.Post("/v3/config/pull", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every pull is recorded before any branching, including held ones, so tests can poll
        // content_types() to learn that a request has arrived.
        content_types_.push_back(req.get_header_value("Content-Type"));
      }
      if (req.body == "404" || req.body == "500") {
        res.status = std::stoi(req.body);
        res.set_content("error page", "text/plain");
        return;
      }
      // Waits up to 60 s for Release. wait_for drops mutex_ while it waits, so other handlers can
      // still record their content types.
      if (req.body == "hold" || hold_everything_) {
        std::unique_lock<std::mutex> lock(mutex_);
        released_cv_.wait_for(lock, seconds(60), [this] { return released_; });
      }
      if (req.body == "trickle") {
        // 100 bytes, one every 100 ms: never silent, but slow.
        res.set_chunked_content_provider("application/json",
                                         [this](size_t offset, httplib::DataSink& sink) {
                                           // `offset` counts the bytes already sent: 100 one-byte
                                           // writes, 100 ms apart, take about 10 s unless Release
                                           // ends them early.
                                           if (offset >= 100 || Released()) {
                                             sink.done();
                                             return true;
                                           }
                                           std::this_thread::sleep_for(milliseconds(100));
                                           return sink.write("t", 1);
                                         });
        return;
      }
      if (req.body == "huge" || req.body == "huge-announced") {
        // 64 MiB, with or without its length announced; counts what it sent.
        constexpr size_t kTotal = 64 << 20;
        // Sends 64 KiB blocks, 1024 of them to reach 64 MiB. A refused write returns false, which
        // aborts the response. sent_ counts only blocks the sink accepted.
        const auto provide = [this](size_t offset, httplib::DataSink& sink) {
          const std::string block(1 << 16, 'h');
          if (!sink.write(block.data(), block.size())) return false;
          sent_ += block.size();
          if (offset + block.size() >= kTotal) sink.done();
          return true;
        };
        if (req.body == "huge") {
          res.set_chunked_content_provider("application/json", provide);
        } else {
          // This variant announces Content-Length as the full 64 MiB before sending any data.
          res.set_content_provider(kTotal, "application/json",
                                   [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                     return provide(offset, sink);
                                   });
        }
        return;
      }
      res.set_content("echo:" + req.body, "application/json");
    });
    server_.Post("/v1/event/report", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("report:" + req.body, "application/json");
    });
    // Binds to any free port on loopback; url() reports that port.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is lost on a server that has not begun listening yet.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    // Release first so held handlers return instead of waiting out their 60 s. stop() then ends
    // listen_after_bind, and join waits for the thread.
    Release();
    server_.stop();
    thread_.join();
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }
  // From now on every pull waits for Release(), whatever its body.
  void HoldEverything() { hold_everything_ = true; }
  // Polled by the trickle provider between bytes so that Release can cut it short.
  bool Released() {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
  }
  size_t sent() const { return sent_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> content_types() {
    std::lock_guard<std::mutex> lock(mutex_);
    return content_types_;
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<std::string> content_types_;
  std::atomic<size_t> sent_{0};
  std::atomic<bool> hold_everything_{false};
};

}  // namespace zendra_net_test

#endif  // TESTS_ZENDRA_NET_PULL_TEST_SERVER_H_
