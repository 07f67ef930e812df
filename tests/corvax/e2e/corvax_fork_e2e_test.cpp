// A hub made before fork(): its work queues and transfers are threads of the
// parent, absent in the child. There its loads end at once with an error
// instead of never, and letting go of it waits for nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "corvax/core/model/corvax_error_code.h"
#include "tests/corvax/support/corvax_hub_env.h"
#include "tests/platform/support/forked_child.h"

namespace {

using corvax_test::HubEnv;
using corvax_test::LoadProbe;

// Runs `body` in a forked child; -1 when it crashed or did not end in time.
int inChild(const std::function<int()>& body) {
  return platform_test::runInForkedChild(
      body, std::chrono::duration_cast<std::chrono::milliseconds>(corvax_test::kHubWait));
}

TEST(CorvaxForkE2E, AHubInheritedAcrossForkEndsItsLoadsWithAnErrorInTheChild) {
  if (platform_test::underThreadSanitizer()) {
    GTEST_SKIP() << platform_test::kNoForkUnderThreadSanitizer;
  }
  HubEnv env;
  env.publish({env.fileItem("forked", 1, "content of the forked resource")});
  auto hub = env.hub();
  ASSERT_TRUE(hub);
  auto before = std::make_shared<LoadProbe>();
  hub->loadLatestWithId("forked", nullptr, before->completion());
  ASSERT_TRUE(before->wait());
  ASSERT_TRUE(before->success());

  const int status = inChild([&] {
    auto probe = std::make_shared<LoadProbe>();
    hub->loadLatestWithId("forked", nullptr, probe->completion());
    if (!probe->wait(std::chrono::seconds(20))) return 2;
    if (probe->calls() != 1 || probe->success() || !probe->error()) return 3;
    if (probe->error()->code() != kCorvaxErrorHubUnavailable) return 4;
    if (!env.log().contains("the hub was created before fork(): refused in the child process")) {
      return 5;
    }
    if (hub->resWithId("forked")) return 6;
    hub->Destroy();
    hub.reset();
    return 0;
  });
  EXPECT_EQ(status, 0);

  // The parent's hub goes on as before.
  auto after = std::make_shared<LoadProbe>();
  hub->loadWithId("forked", nullptr, after->completion());
  ASSERT_TRUE(after->wait());
  EXPECT_TRUE(after->success());
}

}  // namespace
