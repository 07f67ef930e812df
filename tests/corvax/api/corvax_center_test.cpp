#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "corvax/core/log/corvax_logger_impl.h"
#include "corvax/corvax_center.h"
#include "tests/corvax/support/corvax_hub_env.h"
#include "tests/zendra/e2e_support/zendra_test_env.h"
#include "zendra/zendra_mgr/zendra_service.h"

namespace {

TEST(CorvaxCenter, HandsOutOneHubPerIdentity) {
  // Each test runs in its own process, so nothing was initialised yet.
  EXPECT_FALSE(CorvaxCenter::sharedInstance().isInitialized());
  EXPECT_FALSE(CorvaxCenter::sharedInstance().corvaxWithAppId("a", "k", "test"));

  corvax_test::HubEnv env;
  CorvaxCenter& center = CorvaxCenter::sharedInstance();
  EXPECT_TRUE(center.isInitialized());
  auto first = center.corvaxWithAppId("a", "k1", "test");
  ASSERT_TRUE(first);
  EXPECT_EQ(center.corvaxWithAppId("a", "k2", "test"), first) << "the key does not count";
  EXPECT_EQ(center.corvaxWithAppId("a", "k1", "test", CorvaxTargetApp), first);
  auto common = center.corvaxWithAppId("a", "k1", "test", static_cast<CorvaxTarget>(2));
  ASSERT_TRUE(common);
  EXPECT_NE(common, first);
  EXPECT_EQ(common->appInfo()->storageId(), "a_common_test");
  EXPECT_NE(center.corvaxWithAppId("a", "k1", "online"), first);
  EXPECT_FALSE(center.corvaxWithAppId("", "k1", "test"));
  EXPECT_FALSE(center.corvaxWithAppId("a", "k1", ""));

  center.destorySDK();
  EXPECT_TRUE(center.isInitialized()) << "the parameters stay";
  auto again = center.corvaxWithAppId("a", "k1", "test");
  ASSERT_TRUE(again);
  EXPECT_NE(again, first);
}

// A hub cannot be built without its injected store: the host hears of it,
// no exception crosses the call.
TEST(CorvaxCenter, AHubWithoutItsInjectedServicesIsReportedNotThrown) {
  corvax_test::HubEnv env;
  CorvaxCenter& center = CorvaxCenter::sharedInstance();
  auto bare = std::make_shared<CorvaxParam>(*env.param());
  bare->depends.kvStorageFactory = nullptr;
  center.initSDK(bare);
  std::shared_ptr<Corvax> hub;
  EXPECT_NO_THROW(hub = center.corvaxWithAppId("a", "k", "test"));
  EXPECT_FALSE(hub);
  EXPECT_TRUE(env.log().contains("Hub not created for "));
  // Nothing half-built was kept: with the service back the hub is made.
  center.initSDK(env.param());
  EXPECT_TRUE(center.corvaxWithAppId("a", "k", "test"));
}

// The store root is process-wide and the hub's start-up sets it: a client
// started earlier under another root opens its next stores (a user switch)
// under the hub's folder, so its log says so, once per change.
TEST(CorvaxCenter, AStoreRootChangeWarnsTheClientsRunningUnderTheOldRoot) {
  zendra_test::TempDir clientRoot;
  zendra_test::LogCapture clientLog;
  zendra::DependencyInjector injector;
  injector.log = clientLog.log();
  zendra::ZendraService client;
  ASSERT_TRUE(client.Init(clientRoot.path(), zendra_test::MakeConfig("early-client"), injector));
  const std::string warning = "store root changes from ";
  EXPECT_EQ(clientLog.Count(warning), 0);

  corvax_test::HubEnv env;
  const std::string hubRoot = env.param()->kvRootPath;
  EXPECT_EQ(clientLog.Count(warning + clientRoot.path() + " to " + hubRoot), 1);
  bool atWarn = false;
  for (const std::string& line : clientLog.Lines()) {
    if (line.find(warning) != std::string::npos) atWarn = line.rfind("[WARN]", 0) == 0;
  }
  EXPECT_TRUE(atWarn);
  // The hub's own configuration client opens under the same root: no change.
  ASSERT_TRUE(env.hub());
  EXPECT_EQ(clientLog.Count(warning), 1);

  // The other order: a client started after the hub moves the root away from
  // the hub's own client, whose warnings reach the hub's logger. The stopped
  // client hears nothing any more.
  client.Destroy();
  zendra_test::TempDir lateRoot;
  zendra::ZendraService late;
  ASSERT_TRUE(late.Init(lateRoot.path(), zendra_test::MakeConfig("late-client"),
                        zendra::DependencyInjector()));
  EXPECT_TRUE(env.log().contains(warning + hubRoot + " to " + lateRoot.path()));
  EXPECT_EQ(clientLog.Count(warning), 1);
  late.Destroy();
}

// A logger that calls back into the hub (a host checking a resource's state
// as it hears of it) must not hang the hub: no entry reaches the logger
// under a lock those calls take.
TEST(CorvaxCenter, ALoggerThatCallsBackIntoTheHubDoesNotHangIt) {
  corvax_test::HubEnv env;
  auto hub = env.hub();
  ASSERT_TRUE(hub);
  auto logger = std::dynamic_pointer_cast<CorvaxLoggerImpl>(env.param()->depends.log);
  ASSERT_TRUE(logger);
  std::weak_ptr<Corvax> weak = hub;
  auto calls = std::make_shared<std::atomic<int>>(0);
  logger->SetLevelLogCallback([weak, calls](int32_t, const std::string&) {
    thread_local bool inside = false;
    auto target = weak.lock();
    if (inside || !target) return;
    inside = true;
    target->resStatusWithId("skin");
    target->resStatusWithId("absent");
    (*calls)++;
    inside = false;
  });
  env.publish({env.fileItem("skin", 1, "one")});
  ASSERT_TRUE(env.refreshConfigs());
  corvax_test::LoadProbe probe;
  hub->loadLatestWithId("skin", probe.progress(), probe.completion());
  ASSERT_TRUE(probe.wait()) << "the load never ended";
  EXPECT_TRUE(probe.success());
  corvax_test::LoadProbe missing;
  hub->loadLatestWithId("absent", missing.progress(), missing.completion());
  ASSERT_TRUE(missing.wait()) << "the failing load never ended";
  EXPECT_FALSE(missing.success());
  EXPECT_GT(calls->load(), 0);
}

// A logger that answers a line written while the center builds a hub (here:
// the hub cannot be built) by asking the center for a hub does not wait on
// the center's own lock: the line reaches it once the lock is let go.
TEST(CorvaxCenter, ALoggerThatAsksTheCenterForAHubAsAHubIsBuiltDoesNotHangIt) {
  corvax_test::HubEnv env;
  CorvaxCenter& center = CorvaxCenter::sharedInstance();
  auto bare = std::make_shared<CorvaxParam>(*env.param());
  bare->depends.kvStorageFactory = nullptr;
  center.initSDK(bare);
  auto logger = std::dynamic_pointer_cast<CorvaxLoggerImpl>(bare->depends.log);
  ASSERT_TRUE(logger);
  auto asked = std::make_shared<std::atomic<int>>(0);
  logger->SetLevelLogCallback([asked](int32_t, const std::string& line) {
    if (line.find("Hub not created for ") == std::string::npos || asked->exchange(1) != 0) return;
    CorvaxCenter::sharedInstance().corvaxWithAppId("b", "k", "test");
    *asked = 2;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread caller([done] {
    CorvaxCenter::sharedInstance().corvaxWithAppId("a", "k", "test");
    *done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!*done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!*done) {
    // The caller waits on a lock it holds: nothing can end it.
    std::fprintf(stderr, "a call back from the logger hung the center\n");
    std::_Exit(1);
  }
  caller.join();
  EXPECT_EQ(asked->load(), 2);
  logger->SetLevelLogCallback(nullptr);
}

}  // namespace
