/*
 * Tests the per-application config cache: items set as latest go through a mediator into a
 * key-value store named after the app info, while locked items live only in memory. The fixture
 * uses an in-memory factory so each test can count setObject and sync calls, write to the store
 * behind the cache's back and fire the update notice another process would cause. Every cache in a
 * test shares the fixture's mediator, so a cache built later reads what an earlier one wrote. The
 * last test repeats a round trip over the Tavo factory in a temporary directory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvax/core/cache/corvax_config_cache.h"
#include "corvax/core/storage/corvax_kv_storage_factory_mediator.h"
#include "corvax/default_injectImpl/kv/corvax_tavo_factory_impl.h"
#include "tests/corvax/storage/corvax_storage_test_support.h"

namespace {

using corvax_test::InMemoryKVFactory;
using corvax_test::ScopedHubParam;

// With the default env this app info (a1, app target, test) yields the store name a1_app_test that
// store() looks up.
std::shared_ptr<CorvaxAppInfo> appInfo(const std::string& env = "test") {
  auto info = std::make_shared<CorvaxAppInfo>();
  info->appId = "a1";
  info->target = CorvaxTargetApp;
  info->env = env;
  return info;
}

// The fixed 32-character md5 and the download URL make the item acceptable to the cache; clearing
// md5 makes both setters refuse it.
CorvaxConfigItemPtr item(const std::string& id, int32_t version, const std::string& taskId) {
  auto it = std::make_shared<CorvaxConfigItem>();
  it->id = id;
  it->version = version;
  it->taskId = taskId;
  it->md5 = "0123456789abcdef0123456789abcdef";
  it->downloadUrl = "http://127.0.0.1/" + id + ".zip";
  return it;
}

class CorvaxConfigCacheTest : public ::testing::Test {
 protected:
  std::shared_ptr<InMemoryKVFactory> factory_ = std::make_shared<InMemoryKVFactory>();
  std::shared_ptr<CorvaxKVStorageFactoryMediator> mediator_ =
      std::make_shared<CorvaxKVStorageFactoryMediator>(factory_, "/kv", false);
  // at() throws if no cache has created this store yet, so call it only after a cache was built.
  corvax_test::InMemoryKVStorage& store() { return *factory_->stores.at("a1_app_test"); }
};

TEST_F(CorvaxConfigCacheTest, WritesThroughAndSkipsOnlyAnEqualRecord) {
  CorvaxConfigCache cache(appInfo(), mediator_);
  cache.setLatestConfig(item("skin", 3, "t3"));
  // One write costs exactly one setObject and one sync: the cache writes through at once.
  EXPECT_EQ(store().setObjectCalls, 1);
  EXPECT_EQ(store().syncCalls, 1);

  // An equal record is skipped, so the count stays at 1.
  cache.setLatestConfig(item("skin", 3, "t3"));
  EXPECT_EQ(store().setObjectCalls, 1);

  // The same version and task switched off by the server is a new record.
  auto off = item("skin", 3, "t3");
  off->close = 1;
  cache.setLatestConfig(off);
  EXPECT_EQ(store().setObjectCalls, 2);
  EXPECT_EQ(cache.latestConfigForId("skin")->close, 1);
  EXPECT_EQ(store().objectForKey("skin")->close, 1);

  // A different task ID at the same version also counts as a new record.
  cache.setLatestConfig(item("skin", 3, "t3b"));
  EXPECT_EQ(store().setObjectCalls, 3);
  EXPECT_EQ(cache.latestConfigForId("skin")->taskId, "t3b");

  // Without task IDs a new version must still replace the old one.
  cache.setLatestConfig(item("plain", 1, ""));
  cache.setLatestConfig(item("plain", 2, ""));
  EXPECT_EQ(cache.latestConfigForId("plain")->version, 2);

  // Neither setter keeps an item without md5, and an empty id finds nothing.
  auto invalid = item("bad", 1, "t");
  invalid->md5.clear();
  cache.setLatestConfig(invalid);
  cache.setLockedConfig(invalid);
  EXPECT_EQ(cache.latestConfigForId("bad"), nullptr);
  EXPECT_EQ(cache.lockedConfigForId("bad"), nullptr);
  EXPECT_EQ(cache.latestConfigForId(""), nullptr);
}

TEST_F(CorvaxConfigCacheTest, LatestSurvivesARestartLocksDoNot) {
  {
    CorvaxConfigCache cache(appInfo(), mediator_);
    cache.setLatestConfig(item("skin", 3, "t3"));
    cache.setLockedConfig(item("skin", 3, "t3"));
    // The lock is held in memory only, so the cache built again below reads the latest record from
    // the store but finds no lock.
    EXPECT_EQ(cache.lockedConfigForId("skin")->version, 3);
  }
  CorvaxConfigCache again(appInfo(), mediator_);
  ASSERT_NE(again.latestConfigForId("skin"), nullptr);
  EXPECT_EQ(again.latestConfigForId("skin")->version, 3);
  EXPECT_EQ(again.lockedConfigForId("skin"), nullptr);
}

TEST_F(CorvaxConfigCacheTest, UpdateFromAnotherProcessReloadsAndKeepsLocks) {
  CorvaxConfigCache cache(appInfo(), mediator_);
  std::vector<CorvaxConfigItemPtr> heard;
  // Collects every item the cache reports after a reload; only skin at its locked version 3 is
  // expected, not font, whose lock kept its version and was refreshed in place.
  cache.setReloadListener([&](const std::vector<CorvaxConfigItemPtr>& replaced) {
    heard.insert(heard.end(), replaced.begin(), replaced.end());
  });
  cache.setLatestConfig(item("skin", 3, "t3"));
  cache.setLockedConfig(item("skin", 3, "t3"));
  cache.setLatestConfig(item("font", 1, "t1"));
  cache.setLockedConfig(item("font", 1, "t1"));
  // Another process recorded skin 4 and switched font 1 off.
  store().setObject(item("skin", 4, "t4"), "skin");
  auto off = item("font", 1, "t1");
  off->close = 1;
  store().setObject(off, "font");
  // Plays the store's change notice; the cache re-reads the store in response, which is why
  // version 4 is seen as latest below.
  store().fireUpdate();
  EXPECT_EQ(cache.latestConfigForId("skin")->version, 4);
  ASSERT_NE(cache.lockedConfigForId("skin"), nullptr);
  EXPECT_EQ(cache.lockedConfigForId("skin")->version, 3) << "a lock pins its version";
  EXPECT_EQ(cache.lockedConfigForId("font")->close, 1) << "the same version is refreshed";
  ASSERT_EQ(heard.size(), 1U);
  EXPECT_EQ(heard[0]->id, "skin");
  EXPECT_EQ(heard[0]->version, 3);
}

TEST_F(CorvaxConfigCacheTest, DroppingAVersionKeepsANewerOneAnotherProcessRecorded) {
  CorvaxConfigCache cache(appInfo(), mediator_);
  cache.setLatestConfig(item("skin", 3, "t3"));
  // Another process recorded version 4; this cache has not reloaded yet.
  store().setObject(item("skin", 4, "t4"), "skin");
  // Removal is tied to a version: the store now holds 4, so removing 3 leaves the key and the
  // cache takes up version 4 instead of dropping the entry.
  cache.removeLatestConfigOfVersion("skin", 3);
  ASSERT_TRUE(store().containsKey("skin"));
  EXPECT_EQ(store().objectForKey("skin")->version, 4);
  ASSERT_NE(cache.latestConfigForId("skin"), nullptr);
  EXPECT_EQ(cache.latestConfigForId("skin")->version, 4);

  // Only when the stored version matches is the key deleted from both store and cache.
  cache.removeLatestConfigOfVersion("skin", 4);
  EXPECT_FALSE(store().containsKey("skin"));
  EXPECT_EQ(cache.latestConfigForId("skin"), nullptr);
}

TEST_F(CorvaxConfigCacheTest, RemoveClearAndListInKeyOrder) {
  CorvaxConfigCache cache(appInfo(), mediator_);
  cache.setLatestConfig(item("b", 1, "t1"));
  cache.setLatestConfig(item("a", 1, "t1"));
  cache.setLatestConfig(item("c", 1, "t1"));
  // The list follows key order, not insertion order: b, a, c come back as a, b, c.
  auto all = cache.allLatestConfigs();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->id + all[1]->id + all[2]->id, "abc");

  cache.removeLatestConfig("b");
  EXPECT_EQ(cache.latestConfigForId("b"), nullptr);
  EXPECT_FALSE(store().containsKey("b"));

  cache.setLockedConfig(item("a", 1, "t1"));
  cache.unlockConfig("a");
  EXPECT_EQ(cache.lockedConfigForId("a"), nullptr);

  cache.setLockedConfig(item("a", 1, "t1"));
  // clearAll drops latest and locked entries alike and empties the store.
  cache.clearAll();
  EXPECT_EQ(cache.latestConfigForId("a"), nullptr);
  EXPECT_EQ(cache.lockedConfigForId("a"), nullptr);
  EXPECT_TRUE(store().allKeys().empty());
  EXPECT_TRUE(cache.allLatestConfigs().empty());
}

TEST_F(CorvaxConfigCacheTest, HitsAreLoggedWithTheItemDescription) {
  // Supplies the hub logger that counts entries by level, function and text.
  ScopedHubParam hub;
  CorvaxConfigCache cache(appInfo(), mediator_);
  cache.setLatestConfig(item("skin", 3, "t3"));
  cache.setLockedConfig(item("skin", 3, "t3"));
  cache.latestConfigForId("skin");
  cache.lockedConfigForId("skin");
  cache.latestConfigForId("missing");
  // Exactly one matching Info line per hit is expected, with the item written as id, version and
  // taskId joined by underscores; the query for missing matches neither text.
  EXPECT_EQ(hub.logger->count(ZOLTLogLevel::Info, "CorvaxConfigCache::latestConfigForId",
                              "latestConfigForId:id=skin_version=3_taskId=t3"),
            1);
  EXPECT_EQ(hub.logger->count(ZOLTLogLevel::Info, "CorvaxConfigCache::lockedConfigForId",
                              "lockedConfigForId:id=skin_version=3_taskId=t3"),
            1);
}

// The real store behind the cache: what one cache wrote, a new one reads.
TEST(CorvaxConfigCacheOnTavoTest, PersistsThroughTheTavoStore) {
  corvax_test::TempDir root;
  // The Tavo factory's shared instance over a fresh directory, so the data really goes to disk.
  auto mediator = std::make_shared<CorvaxKVStorageFactoryMediator>(
      CorvaxTavoFactoryImpl::sharedInstance(), root.path(), false);
  // The process ID in the environment gives the store a name no other process running this test
  // uses.
  auto info = appInfo("persist_" + std::to_string(::getpid()));
  {
    CorvaxConfigCache cache(info, mediator);
    cache.setLatestConfig(item("skin", 5, "t5"));
  }
  // A new cache over the same mediator reads version and task ID back from disk.
  CorvaxConfigCache again(info, mediator);
  ASSERT_NE(again.latestConfigForId("skin"), nullptr);
  EXPECT_EQ(again.latestConfigForId("skin")->version, 5);
  EXPECT_EQ(again.latestConfigForId("skin")->taskId, "t5");
}

}  // namespace
