// A host learns why a pull failed from inside its result callback, whatever
// ended the pull: the transport, the answer, or Destroy.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/transfer_runtime.h"
#include "tests/zendra/e2e_support/zendra_test_env.h"
#include "tests/zendra/net/pull_test_server.h"
#include "zendra/core/request_failure.h"
#include "zendra/core/server_profile.h"
#include "zendra/zendra_mgr/zd_service.h"
#include "zendra/zendra_mgr/zendra_service.h"

namespace {

using std::chrono::seconds;
using zendra::FailureKind;
using zendra_net_test::Identity;
using zendra_net_test::TestServer;

// Code and kind start at -1, so a field the callback never filled shows up in a comparison.
struct Seen {
  int32_t code = -1;
  zendra::RequestFailure failure;
  int32_t c_kind = -1;
  std::string c_text;
};

class RequestFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installs the log capture as the process-wide client log for the duration of the test.
    log_.Install();
    identity_ =
        std::make_unique<Identity>(dir_.path(), "cause", std::vector<std::string>{"127.0.0.1"});
    server_ = std::make_unique<TestServer>(*identity_);
  }
  void TearDown() override {
    server_->Release();
    // Waits for every transfer thread before destroying the server that those threads may still be
    // talking to.
    EXPECT_TRUE(platform::waitForTransferThreads(seconds(60)));
    server_.reset();
    zendra::SetServerProfile(zendra::ServerProfile());
  }

  std::shared_ptr<zendra::ZendraService> Start(const std::string& url) {
    // Points the release URL at `url` and trusts the test identity's CA.
    zendra::ServerProfile profile;
    profile.release_url = url;
    profile.ca_file = identity_->ca.string();
    zendra::SetServerProfile(profile);
    auto service = std::make_shared<zendra::ZendraService>();
    // The app id includes the test name, and the database lives in the test's temp dir, so each
    // test gets its own space.
    const std::string app =
        std::string("cause_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    EXPECT_TRUE(service->Init(dir_.path() + "/db", zendra_test::MakeConfig(app), {}));
    return service;
  }

  // Asks for a full pull; the future holds what its callback saw, through
  // both interfaces.
  static std::future<Seen> Pull(zendra::ZendraService& service) {
    // The promise is shared because the callback copies it and may run on another thread after
    // Pull returns.
    auto seen = std::make_shared<std::promise<Seen>>();
    EXPECT_TRUE(service.RequestFullRemoteData(
        {}, [seen](int32_t code, int32_t, std::vector<std::shared_ptr<zendra::ZendraData>>) {
          Seen s;
          s.code = code;
          // The failure is read inside the callback, the only place where a cause is visible
          // (outside, it reads kNone, as checked below). The C interface is read too, to compare
          // the two.
          s.failure = zendra::CurrentRequestFailure();
          ZDRequestFailure c;
          ZDRequestFailure_Current(&c);
          s.c_kind = c.kind;
          s.c_text = c.text;
          seen->set_value(s);
        }));
    return seen->get_future();
  }

  zendra_test::TempDir dir_;
  zendra_test::LogCapture log_;
  std::unique_ptr<Identity> identity_;
  std::unique_ptr<TestServer> server_;
};

TEST_F(RequestFailureTest, TheCallbackOfAFailedPullSeesItsCause) {
  struct Case {
    const char* name;
    std::string url;
    int32_t code;
    FailureKind kind;
  };
  const Case cases[] = {
      // Nothing listens on port 1.
      {"refused", "https://127.0.0.1:1", zendra::kZendraNetworkFailure, FailureKind::kConnect},
      // The test server echoes the request: an answer, but no envelope.
      {"unreadable answer", server_->url(), zendra::kZendraUndecodableAnswer, FailureKind::kDecode},
  };
  for (const auto& c : cases) {
    auto service = Start(c.url);
    auto pulled = Pull(*service);
    // ASSERT stops the test here, rather than calling get() on a future that may never be ready.
    ASSERT_EQ(pulled.wait_for(seconds(60)), std::future_status::ready) << c.name;
    const Seen seen = pulled.get();
    EXPECT_EQ(seen.code, c.code) << c.name;
    EXPECT_EQ(seen.failure.kind, c.kind) << c.name;
    EXPECT_FALSE(seen.failure.text.empty()) << c.name;
    EXPECT_EQ(seen.c_kind, static_cast<int32_t>(c.kind)) << c.name;
    // The C text must be the same text as the C++ failure.
    EXPECT_EQ(seen.c_text, seen.failure.text) << c.name;
    service->Destroy();
  }
  // Outside a result callback there is no cause to see.
  EXPECT_EQ(zendra::CurrentRequestFailure().kind, FailureKind::kNone);
  // The C interface reports ZD_FAILURE_NONE and an empty text when there is no cause.
  ZDRequestFailure outside;
  ZDRequestFailure_Current(&outside);
  EXPECT_EQ(outside.kind, ZD_FAILURE_NONE);
  EXPECT_STREQ(outside.text, "");
}

TEST_F(RequestFailureTest, APullThatDestroyEndsIsStopped) {
  // Holds every pull whatever its body, so the request is still in flight when Destroy runs.
  server_->HoldEverything();
  auto service = Start(server_->url());
  auto pulled = Pull(*service);
  const auto end = std::chrono::steady_clock::now() + seconds(30);
  // Polls for up to 30 s until the server has recorded the pull, so Destroy ends a running request
  // rather than one that has not started.
  while (server_->content_types().empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(server_->content_types().empty());
  // Destroy ends the held request, and the callback reports kZendraClientStopped with kind
  // kStopped through both interfaces. The server is only released in TearDown.
  service->Destroy();
  ASSERT_EQ(pulled.wait_for(seconds(30)), std::future_status::ready);
  const Seen seen = pulled.get();
  EXPECT_EQ(seen.code, zendra::kZendraClientStopped);
  EXPECT_EQ(seen.failure.kind, FailureKind::kStopped);
  EXPECT_EQ(seen.c_kind, ZD_FAILURE_STOPPED);
}

}  // namespace
