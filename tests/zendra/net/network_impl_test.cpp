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

#include "tests/platform/support/unanswered_listener.h"
#include "tests/zendra/net/pull_test_server.h"
#include "zendra/core/server_profile.h"
#include "zendra/deps_impl/network_impl.h"

namespace zendra {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using zendra_net_test::Identity;
using zendra_net_test::TestServer;

// One callback. A success fills body and key; a failure fills only result.
struct Outcome {
  bool success;
  std::string body;
  std::string key;
  NetworkResult result;
};

// Collects callbacks under a mutex. The optional shared counter lets several recorders add to one
// total, so a test can prove that no callback arrived at all.
class Recorder : public INetworkCallback {
 public:
  explicit Recorder(std::atomic<int>* calls = nullptr) : calls_(calls) {}
  void OnSuccess(std::string data, std::string aes_key) override {
    Add({true, std::move(data), std::move(aes_key), {}});
  }
  void OnFail(NetworkResult result) override { Add({false, {}, {}, std::move(result)}); }
  // Returns false if fewer than `count` outcomes have arrived after 60 s.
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
    // The counter is bumped before the lock, so it also counts callbacks from recorders that
    // nobody waits on.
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
    // Mixing the random seed and the test name keeps concurrent runs and separate tests from
    // sharing certificate files.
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
    // Releasing first lets held requests get their answers. Waiting for idle before resetting the
    // server keeps request threads from talking to a destroyed server.
    if (server_) server_->Release();
    EXPECT_TRUE(network_->WaitForIdle(seconds(60)));
    server_.reset();
    // Restores the default profile so the next test does not inherit this server's URL or CA.
    SetServerProfile(ServerProfile());
    fs::remove_all(dir_);
  }
  void UseServer(const std::string& ca_file, bool verify) {
    ServerProfile profile;
    profile.release_url = server_->url();
    // Only the release URL points at the server; the other two are .invalid hosts, which
    // HostEnvironmentChoosesTheServer uses to tell the environments apart.
    profile.test_url = "https://test.invalid";
    profile.pre_release_url = "https://pre.invalid";
    profile.ca_file = ca_file;
    profile.verify_peer = verify;
    SetServerProfile(profile);
  }
  Outcome Pull(const std::string& body) {
    auto recorder = std::make_shared<Recorder>();
    // Environment 0 selects the release URL (see GetHostUrl(0) below). The key is passed through
    // so that OnSuccess can hand it back.
    network_->Request(0, 1, {{"content-type", "application/json"}}, {}, body, "KEY16CHARACTERS!",
                      recorder);
    EXPECT_TRUE(recorder->WaitFor(1));
    // Waiting for idle after the first callback gives any second callback time to arrive, so the
    // size check below catches duplicates.
    EXPECT_TRUE(network_->WaitForIdle(seconds(60)));
    const auto outcomes = recorder->outcomes();
    EXPECT_EQ(outcomes.size(), 1U);  // exactly one callback
    // Returns an empty Outcome when nothing arrived, instead of reading front() of an empty
    // vector.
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
  // The content-type header supplied to Request is the one the server recorded.
  EXPECT_EQ(server_->content_types(), std::vector<std::string>{"application/json"});
}

// The server answers "404" or "500" with that HTTP status. The transport-level error_code stays
// 200, and the status goes into failure.detail instead.
TEST_F(NetworkImplTest, ErrorStatusesFailWith200AndNoMessage) {
  for (const char* status : {"404", "500"}) {
    const Outcome outcome = Pull(status);
    EXPECT_FALSE(outcome.success) << status;
    EXPECT_EQ(outcome.result.error_code, 200);
    EXPECT_EQ(outcome.result.error_message, "");
    EXPECT_EQ(outcome.result.failure.kind, FailureKind::kHttpStatus);
    EXPECT_EQ(outcome.result.failure.detail, std::stoi(status));
  }
  // SendRequest reports the same statuses as a bool: false for the 404, true for the echoed "x".
  EXPECT_FALSE(network_->SendRequest(server_->url(), NetworkImpl::kPullPath, "404", ""));
  EXPECT_TRUE(network_->SendRequest(server_->url(), NetworkImpl::kPullPath, "x", ""));
}

TEST_F(NetworkImplTest, ReadTimeOutFailsWith200) {
  // A "hold" body keeps the server silent until Release, so the 300 ms read time-out fires first.
  // The held handler is freed in TearDown.
  network_->SetTimeouts(milliseconds(300), milliseconds(300));
  const Outcome outcome = Pull("hold");
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.result.error_code, 200);
  EXPECT_EQ(outcome.result.failure.kind, FailureKind::kTimeout);
  EXPECT_EQ(outcome.result.failure.text, "no data from the server for 300 ms");
}

TEST_F(NetworkImplTest, NoServerFailsWith200) {
  ServerProfile profile;
  // Nothing listens on port 1, so the connection is refused (kConnect) rather than timing out.
  profile.release_url = "https://127.0.0.1:1";
  SetServerProfile(profile);
  const Outcome outcome = Pull("x");
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.result.error_code, 200);
  EXPECT_EQ(outcome.result.failure.kind, FailureKind::kConnect);
}

// Every case talks to the same server, which has the good identity. Only the profile's CA file and
// verify flag change, which decides whether the handshake succeeds.
TEST_F(NetworkImplTest, CertificateTrustAndHostName) {
  const Identity other(dir_, "other", {"127.0.0.1"});
  struct Case {
    const char* name;
    std::string ca_file;
    bool verify;
    bool success;
    std::string failure;
  };
  const Case cases[] = {
      {"unknown CA", other.ca.string(), true, false, "the server's certificate is not trusted: "},
      {"system store only", "", true, false, "the server's certificate is not trusted: "},
      {"missing CA file", (dir_ / "absent.pem").string(), true, false,
       "cannot load the trusted CA file " + (dir_ / "absent.pem").string()},
      {"trusted CA", good_->ca.string(), true, true, ""},
      {"verification off", other.ca.string(), false, true, ""},
  };
  for (const auto& c : cases) {
    UseServer(c.ca_file, c.verify);
    const Outcome outcome = Pull("x");
    EXPECT_EQ(outcome.success, c.success) << c.name;
    if (c.success) continue;
    EXPECT_EQ(outcome.result.failure.kind, FailureKind::kTls) << c.name;
    // The text goes on with OpenSSL's reason.
    EXPECT_EQ(outcome.result.failure.text.rfind(c.failure, 0), 0U)
        << c.name << ": " << outcome.result.failure.text;
  }

  // A trusted certificate for another host name is still refused.
  const Identity wrong_host(dir_, "wrong_host", {"localhost.invalid"});
  server_ = std::make_unique<TestServer>(wrong_host);
  UseServer(wrong_host.ca.string(), true);
  const Outcome outcome = Pull("x");
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.result.failure.kind, FailureKind::kTls);
}

// The weak pointer has already expired when the request starts; the request must still run to idle
// without calling anyone.
TEST_F(NetworkImplTest, ExpiredCallbackHearsNothing) {
  std::atomic<int> calls{0};
  auto gone = std::make_shared<Recorder>(&calls);
  std::weak_ptr<INetworkCallback> weak = gone;
  gone.reset();
  network_->Request(0, 1, {}, {}, "x", "K", weak);
  EXPECT_TRUE(network_->WaitForIdle(seconds(60)));

  // Expires while the server is still answering.
  auto late = std::make_shared<Recorder>(&calls);
  // This callback is dropped while the server holds the answer. Release then lets the answer
  // arrive, but it must be discarded. The shared counter stays 0 across both recorders.
  network_->Request(0, 1, {}, {}, "hold", "K", late);
  late.reset();
  server_->Release();
  EXPECT_TRUE(network_->WaitForIdle(seconds(60)));
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(NetworkImplTest, EachRequestAnswersItsOwnCallback) {
  auto first = std::make_shared<Recorder>();
  auto second = std::make_shared<Recorder>();
  // The pull is held, while the report goes to another path that answers at once. So `second`
  // finishes while `first` still waits, which shows the two requests do not block each other.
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
  // A report has no key, so its success carries an empty one.
  EXPECT_EQ(second->outcomes()[0].key, "");
}

// Request threads are detached, so the process may exit while one still waits
// for its answer: the request is stopped, still ends with its callback, and
// the exit stays clean.
TEST_F(NetworkImplTest, ExitStopsARequestStillWaitingForItsAnswer) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The threadsafe death-test style re-runs the test in a fresh process. There the request is
  // started, the loop waits until the server has recorded it, and the process exits; the expected
  // stderr shows OnFail with 200 during exit.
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

// A server that never takes the connection is given up on after the
// profile's connect time-out, not the HTTP library's five minutes.
TEST_F(NetworkImplTest, ConnectTimeOutComesFromTheProfile) {
  // This listener never accepts, so the only limit that can end the attempt is the profile's 500
  // ms connect time-out.
  const UnansweredListener unanswered;
  ServerProfile profile;
  profile.release_url = "https://127.0.0.1:" + std::to_string(unanswered.port());
  profile.connect_timeout_ms = 500;
  SetServerProfile(profile);
  const Outcome outcome = Pull("x");
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.result.failure.kind, FailureKind::kTimeout);
  EXPECT_EQ(outcome.result.failure.text, "could not connect within 500 ms");
}

// A server that keeps sending a byte now and then never trips the read
// time-out; the deadline of the whole exchange ends it.
TEST_F(NetworkImplTest, DeadlineEndsATricklingAnswer) {
  // Starts from the fixture's profile so the URL and CA still point at the test server; only the
  // deadline is added.
  ServerProfile profile = GetServerProfile();
  profile.request_deadline_ms = 1000;
  SetServerProfile(profile);
  // The server sends one byte every 100 ms, so the read time-out never trips, but the 1000 ms
  // deadline ends the exchange.
  const Outcome outcome = Pull("trickle");
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.result.error_code, 200);
  EXPECT_EQ(outcome.result.failure.kind, FailureKind::kTimeout);
  EXPECT_EQ(outcome.result.failure.text, "no complete answer within 1000 ms");
}

// An answer over the cap is refused while it arrives, announced or not: the
// server gets to send only a small part of it.
TEST_F(NetworkImplTest, OversizedAnswerIsRefusedWhileItArrives) {
  ServerProfile profile = GetServerProfile();
  // 1 << 20 is 1048576, the number in the expected failure text.
  profile.max_answer_bytes = 1 << 20;
  SetServerProfile(profile);
  for (const char* body : {"huge", "huge-announced"}) {
    // "huge" is chunked with no length; "huge-announced" declares 64 MiB up front. Both must be
    // cut off while the data is arriving.
    const Outcome outcome = Pull(body);
    EXPECT_FALSE(outcome.success) << body;
    EXPECT_EQ(outcome.result.failure.kind, FailureKind::kTooLarge) << body;
    EXPECT_EQ(outcome.result.failure.text, "the answer is larger than 1048576 bytes") << body;
  }
  // Across both requests, the server sent less than 32 MiB of its 2 × 64 MiB, so the transfer was
  // cut off early rather than read in full.
  EXPECT_LT(server_->sent(), size_t{32} << 20);
  // At the cap exactly is still fine.
  profile.max_answer_bytes = 10;
  SetServerProfile(profile);
  // With the cap set to 10 bytes, this 9-byte answer is still accepted.
  EXPECT_TRUE(Pull("0123").success);  // "echo:0123" is 9 bytes
}

// A stop ends the requests that report to one callback at once, each with
// its one failure; other requests go on.
TEST_F(NetworkImplTest, StopRequestsEndsOnlyThatCallbacksRequests) {
  // Two held requests share `stopped` and one belongs to `other`. The loop waits until the server
  // has seen all three, so the stop hits requests that are already in flight.
  auto stopped = std::make_shared<Recorder>();
  auto other = std::make_shared<Recorder>();
  network_->Request(0, 1, {}, {}, "hold", "K1", stopped);
  network_->Request(0, 1, {}, {}, "hold", "K3", stopped);
  network_->Request(0, 1, {}, {}, "hold", "K2", other);
  while (server_->content_types().size() < 3) std::this_thread::sleep_for(milliseconds(1));
  // The requests are matched by the callback's raw pointer.
  network_->StopRequests(stopped.get());
  ASSERT_TRUE(stopped->WaitFor(2));
  for (const Outcome& outcome : stopped->outcomes()) {
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.result.error_code, 200);
    EXPECT_EQ(outcome.result.failure.kind, FailureKind::kStopped);
  }
  // The server is still holding, so `other` has had no callback yet.
  EXPECT_TRUE(other->outcomes().empty());
  server_->Release();
  ASSERT_TRUE(other->WaitFor(1));
  ASSERT_TRUE(network_->WaitForIdle(seconds(60)));
  // After the later Release, `stopped` still has exactly its two failures; its requests never
  // answer a second time.
  EXPECT_EQ(stopped->outcomes().size(), 2U);
  ASSERT_EQ(other->outcomes().size(), 1U);
  EXPECT_TRUE(other->outcomes()[0].success);
}

TEST_F(NetworkImplTest, HostEnvironmentChoosesTheServer) {
  // Environment 0 is release, 1 is test and 2 is pre-release. An unknown value such as 5 falls
  // back to the release URL.
  EXPECT_EQ(network_->GetHostUrl(0), server_->url());
  EXPECT_EQ(network_->GetHostUrl(1), "https://test.invalid");
  EXPECT_EQ(network_->GetHostUrl(2), "https://pre.invalid");
  EXPECT_EQ(network_->GetHostUrl(5), server_->url());
  SetServerProfile(ServerProfile());
  // After a reset to an empty profile, the release URL comes from the default profile.
  EXPECT_EQ(network_->GetHostUrl(0), DefaultServerProfile().release_url);
}

}  // namespace
}  // namespace zendra
