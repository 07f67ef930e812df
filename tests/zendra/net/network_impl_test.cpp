#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/config_server/server_keys.h"
#include "zendra/core/server_profile.h"
#include "zendra/deps_impl/network_impl.h"

namespace zendra {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using vantry_config_server::ServerKeys;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A TLS identity on disk: CA file plus certificate and key for `hosts`.
struct Identity {
  fs::path ca, cert, key;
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
        content_types_.push_back(req.get_header_value("Content-Type"));
      }
      if (req.body == "404" || req.body == "500") {
        res.status = std::stoi(req.body);
        res.set_content("error page", "text/plain");
        return;
      }
      if (req.body == "hold") {
        std::unique_lock<std::mutex> lock(mutex_);
        released_cv_.wait_for(lock, seconds(60), [this] { return released_; });
      }
      res.set_content("echo:" + req.body, "application/json");
    });
    server_.Post("/v1/event/report", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("report:" + req.body, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is lost on a server that has not begun listening yet.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    Release();
    server_.stop();
    thread_.join();
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }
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
};

struct Outcome {
  bool success;
  std::string body;
  std::string key;
  NetworkResult result;
};

class Recorder : public INetworkCallback {
 public:
  explicit Recorder(std::atomic<int>* calls = nullptr) : calls_(calls) {}
  void OnSuccess(std::string data, std::string aes_key) override {
    Add({true, std::move(data), std::move(aes_key), {}});
  }
  void OnFail(NetworkResult result) override { Add({false, {}, {}, std::move(result)}); }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, seconds(60), [&] { return outcomes_.size() >= count; });
  }
  std::vector<Outcome> outcomes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_;
  }

 private:
  void Add(Outcome outcome) {
    if (calls_ != nullptr) ++*calls_;
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_.push_back(std::move(outcome));
    cv_.notify_all();
  }
  std::atomic<int>* calls_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Outcome> outcomes_;
};

class NetworkImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zendra_net_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    good_ = std::make_unique<Identity>(dir_, "good", std::vector<std::string>{"127.0.0.1"});
    server_ = std::make_unique<TestServer>(*good_);
    UseServer(good_->ca.string(), true);
    network_ = std::make_shared<NetworkImpl>();
  }
  void TearDown() override {
    if (server_) server_->Release();
    EXPECT_TRUE(network_->WaitForIdle(seconds(60)));
    server_.reset();
    SetServerProfile(ServerProfile());
    fs::remove_all(dir_);
  }
  void UseServer(const std::string& ca_file, bool verify) {
    ServerProfile profile;
    profile.release_url = server_->url();
    profile.test_url = "https://test.invalid";
    profile.pre_release_url = "https://pre.invalid";
    profile.ca_file = ca_file;
    profile.verify_peer = verify;
    SetServerProfile(profile);
  }
  Outcome Pull(const std::string& body) {
    auto recorder = std::make_shared<Recorder>();
    network_->Request(0, 1, {{"content-type", "application/json"}}, {}, body, "KEY16CHARACTERS!",
                      recorder);
    EXPECT_TRUE(recorder->WaitFor(1));
    EXPECT_TRUE(network_->WaitForIdle(seconds(60)));
    const auto outcomes = recorder->outcomes();
    EXPECT_EQ(outcomes.size(), 1U);  // exactly one callback
    return outcomes.empty() ? Outcome{} : outcomes.front();
  }

  fs::path dir_;
  std::unique_ptr<Identity> good_;
  std::unique_ptr<TestServer> server_;
  std::shared_ptr<NetworkImpl> network_;
};

TEST_F(NetworkImplTest, SuccessDeliversBodyAndKey) {
  const Outcome outcome = Pull("payload");
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.body, "echo:payload");
  EXPECT_EQ(outcome.key, "KEY16CHARACTERS!");
  EXPECT_EQ(server_->content_types(), std::vector<std::string>{"application/json"});
}

TEST_F(NetworkImplTest, ErrorStatusesFailWith200AndNoMessage) {
  for (const char* status : {"404", "500"}) {
    const Outcome outcome = Pull(status);
    EXPECT_FALSE(outcome.success) << status;
    EXPECT_EQ(outcome.result.error_code, 200);
    EXPECT_EQ(outcome.result.error_message, "");
  }
  EXPECT_FALSE(network_->SendRequest(server_->url(), NetworkImpl::kPullPath, "404", ""));
  EXPECT_TRUE(network_->SendRequest(server_->url(), NetworkImpl::kPullPath, "x", ""));
}

TEST_F(NetworkImplTest, ReadTimeOutFailsWith200) {
  network_->SetTimeouts(milliseconds(300), milliseconds(300));
  const Outcome outcome = Pull("hold");
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.result.error_code, 200);
}

TEST_F(NetworkImplTest, NoServerFailsWith200) {
  ServerProfile profile;
  profile.release_url = "https://127.0.0.1:1";
  SetServerProfile(profile);
  const Outcome outcome = Pull("x");
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.result.error_code, 200);
}

TEST_F(NetworkImplTest, CertificateTrustAndHostName) {
  const Identity other(dir_, "other", {"127.0.0.1"});
  struct Case {
    const char* name;
    std::string ca_file;
    bool verify;
    bool success;
  };
  const Case cases[] = {
      {"unknown CA", other.ca.string(), true, false},
      {"system store only", "", true, false},
      {"trusted CA", good_->ca.string(), true, true},
      {"verification off", other.ca.string(), false, true},
  };
  for (const auto& c : cases) {
    UseServer(c.ca_file, c.verify);
    EXPECT_EQ(Pull("x").success, c.success) << c.name;
  }

  // A trusted certificate for another host name is still refused.
  const Identity wrong_host(dir_, "wrong_host", {"localhost.invalid"});
  server_ = std::make_unique<TestServer>(wrong_host);
  UseServer(wrong_host.ca.string(), true);
  EXPECT_FALSE(Pull("x").success);
}

TEST_F(NetworkImplTest, ExpiredCallbackHearsNothing) {
  std::atomic<int> calls{0};
  auto gone = std::make_shared<Recorder>(&calls);
  std::weak_ptr<INetworkCallback> weak = gone;
  gone.reset();
  network_->Request(0, 1, {}, {}, "x", "K", weak);
  EXPECT_TRUE(network_->WaitForIdle(seconds(60)));

  // Expires while the server is still answering.
  auto late = std::make_shared<Recorder>(&calls);
  network_->Request(0, 1, {}, {}, "hold", "K", late);
  late.reset();
  server_->Release();
  EXPECT_TRUE(network_->WaitForIdle(seconds(60)));
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(NetworkImplTest, EachRequestAnswersItsOwnCallback) {
  auto first = std::make_shared<Recorder>();
  auto second = std::make_shared<Recorder>();
  network_->Request(0, 1, {}, {}, "hold", "K1", first);
  network_->ReportRequest(0, 1, {}, {}, "r", second);
  ASSERT_TRUE(second->WaitFor(1));
  server_->Release();
  ASSERT_TRUE(first->WaitFor(1));
  ASSERT_TRUE(network_->WaitForIdle(seconds(60)));
  ASSERT_EQ(first->outcomes().size(), 1U);
  ASSERT_EQ(second->outcomes().size(), 1U);
  EXPECT_EQ(first->outcomes()[0].body, "echo:hold");
  EXPECT_EQ(first->outcomes()[0].key, "K1");
  EXPECT_EQ(second->outcomes()[0].body, "report:r");
  EXPECT_EQ(second->outcomes()[0].key, "");
}

// Request threads are detached, so the process may exit while one still waits
// for its answer: the request is stopped, still ends with its callback, and
// the exit stays clean.
TEST_F(NetworkImplTest, ExitStopsARequestStillWaitingForItsAnswer) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        struct Loud : INetworkCallback {
          void OnSuccess(std::string, std::string) override { std::fprintf(stderr, "answered\n"); }
          void OnFail(NetworkResult result) override {
            std::fprintf(stderr, "ended without answer %d\n", result.error_code);
          }
        };
        // Outlives main, as a host's own long-lived listener would.
        static auto* const callback = new std::shared_ptr<Loud>(std::make_shared<Loud>());
        network_->Request(0, 1, {}, {}, "hold", "K", *callback);
        while (server_->content_types().empty()) std::this_thread::sleep_for(milliseconds(1));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "ended without answer 200");
}

TEST_F(NetworkImplTest, HostEnvironmentChoosesTheServer) {
  EXPECT_EQ(network_->GetHostUrl(0), server_->url());
  EXPECT_EQ(network_->GetHostUrl(1), "https://test.invalid");
  EXPECT_EQ(network_->GetHostUrl(2), "https://pre.invalid");
  EXPECT_EQ(network_->GetHostUrl(5), server_->url());
  SetServerProfile(ServerProfile());
  EXPECT_EQ(network_->GetHostUrl(0), DefaultServerProfile().release_url);
}

}  // namespace
}  // namespace zendra
