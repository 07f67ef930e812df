#include <gtest/gtest.h>

#include <memory>

#include "corvax/corvax_center.h"
#include "tests/corvax/support/corvax_hub_env.h"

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

}  // namespace
