// A client's requests on the wire end when the client stops wanting them: at
// a user switch and at Destroy, not when a slow server finally answers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/transfer_runtime.h"
#include "tests/zendra/e2e_support/zendra_test_env.h"
#include "tests/zendra/net/pull_test_server.h"
#include "zendra/core/server_profile.h"
#include "zendra/deps_impl/network_impl.h"
#include "zendra/zendra_mgr/zendra_service.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using zendra_net_test::Identity;
using zendra_net_test::TestServer;

bool PollUntil(const std::function<bool()>& done, seconds limit = seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

class RequestStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Install();
    identity_ =
        std::make_unique<Identity>(dir_.path(), "stop", std::vector<std::string>{"127.0.0.1"});
    server_ = std::make_unique<TestServer>(*identity_);
    server_->HoldEverything();
    zendra::ServerProfile profile;
    profile.release_url = server_->url();
    profile.ca_file = identity_->ca.string();
    // Only a stop can end these pulls within the test.
    profile.request_deadline_ms = 120000;
    zendra::SetServerProfile(profile);
    zendra::NetworkImpl::SetDefaultTimeouts(seconds(120), seconds(120));
    ASSERT_TRUE(platform::waitForTransferThreads(seconds(60)));
  }
  void TearDown() override {
    server_->Release();
    EXPECT_TRUE(platform::waitForTransferThreads(seconds(60)));
    server_.reset();
    zendra::NetworkImpl::SetDefaultTimeouts(seconds(15), seconds(15));
    zendra::SetServerProfile(zendra::ServerProfile());
  }

  std::shared_ptr<zendra::ZendraService> Start() {
    auto service = std::make_shared<zendra::ZendraService>();
    const std::string app =
        std::string("stop_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    EXPECT_TRUE(service->Init(dir_.path() + "/db", zendra_test::MakeConfig(app), {}));
    return service;
  }

  size_t Arrivals() { return server_->content_types().size(); }

  zendra_test::TempDir dir_;
  zendra_test::LogCapture log_;
  std::unique_ptr<Identity> identity_;
  std::unique_ptr<TestServer> server_;
};

// Each switch stops the pull the old user had on the wire; none of them
// lingers until the server answers.
TEST_F(RequestStopTest, UserSwitchStopsThePullInFlight) {
  auto service = Start();
  constexpr size_t kSwitches = 6;
  for (size_t i = 0; i < kSwitches; ++i) {
    const size_t before = Arrivals();
    ASSERT_TRUE(service->RequestFullRemoteData({}, nullptr));
    ASSERT_TRUE(PollUntil([&] { return Arrivals() > before; })) << "pull " << i;
    ASSERT_TRUE(service->SwitchUserId("user-" + std::to_string(i + 2), nullptr));
  }
  EXPECT_TRUE(PollUntil([] { return platform::runningTransferThreads() == 0; }))
      << platform::runningTransferThreads() << " request threads still running";
  service->Destroy();
}

// Destroy stops the pull in flight at once: nothing is left to wait for at
// exit.
TEST_F(RequestStopTest, DestroyStopsThePullInFlight) {
  auto service = Start();
  ASSERT_TRUE(service->RequestFullRemoteData({}, nullptr));
  ASSERT_TRUE(PollUntil([&] { return Arrivals() > 0; }));
  EXPECT_EQ(platform::runningTransferThreads(), 1);
  service->Destroy();
  EXPECT_TRUE(PollUntil([] { return platform::runningTransferThreads() == 0; }))
      << platform::runningTransferThreads() << " request threads still running";
}

}  // namespace
