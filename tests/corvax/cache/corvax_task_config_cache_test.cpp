/*
 * Tests the task config cache, which maps task IDs to config items and answers which task IDs
 * belong to a resource at a version. Writes reach a store named a1_app_test_task and are synced
 * once each, yet a cache built later starts empty: the store is written but not read back at
 * construction.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvax/core/cache/corvax_task_config_cache.h"
#include "tests/corvax/storage/corvax_storage_test_support.h"

namespace {

using corvax_test::InMemoryKVFactory;
using Ids = std::vector<std::string>;

CorvaxConfigItemPtr item(const std::string& id, int32_t version) {
  auto it = std::make_shared<CorvaxConfigItem>();
  it->id = id;
  it->version = version;
  it->md5 = "0123456789abcdef0123456789abcdef";
  it->downloadUrl = "http://127.0.0.1/x.zip";
  return it;
}

class CorvaxTaskConfigCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info_->appId = "a1";
    info_->env = "test";
  }
  std::shared_ptr<CorvaxAppInfo> info_ = std::make_shared<CorvaxAppInfo>();
  std::shared_ptr<InMemoryKVFactory> factory_ = std::make_shared<InMemoryKVFactory>();
  std::shared_ptr<CorvaxKVStorageFactoryMediator> mediator_ =
      std::make_shared<CorvaxKVStorageFactoryMediator>(factory_, "/kv", false);
};

TEST_F(CorvaxTaskConfigCacheTest, TaskIdsByResourceAndVersion) {
  CorvaxTaskConfigCache cache(info_, mediator_);
  cache.setTaskConfig(item("skin", 3), "t3");
  cache.setTaskConfig(item("skin", 4), "t4");
  cache.setTaskConfig(item("skin", 4), "t4b");
  cache.setTaskConfig(item("font", 4), "f4");
  cache.setTaskConfig(item("skin", 9), "");  // no task: ignored

  // Several task IDs can share one resource and version; kAnyVersion spans every version, while -1
  // or a version never set matches nothing.
  EXPECT_EQ(cache.taskIdsForRes("skin", 4), (Ids{"t4", "t4b"}));
  EXPECT_EQ(cache.taskIdsForRes("skin", CorvaxTaskConfigCache::kAnyVersion),
            (Ids{"t3", "t4", "t4b"}));
  EXPECT_TRUE(cache.taskIdsForRes("skin", -1).empty());
  EXPECT_TRUE(cache.taskIdsForRes("skin", 9).empty());

  // Removing t4 leaves t3 and t4b known; an empty task ID finds nothing.
  cache.removeTaskConfig("t4");
  EXPECT_EQ(cache.configForTaskId("t4"), nullptr);
  EXPECT_EQ(cache.configForTaskId("t3")->version, 3);
  EXPECT_EQ(cache.configForTaskId(""), nullptr);
}

TEST_F(CorvaxTaskConfigCacheTest, WritesThroughButStartsEmpty) {
  {
    CorvaxTaskConfigCache cache(info_, mediator_);
    cache.setTaskConfig(item("skin", 3), "t3");
  }
  auto& store = *factory_->stores.at("a1_app_test_task");
  EXPECT_TRUE(store.containsKey("t3"));
  EXPECT_EQ(store.syncCalls, 1);
  // Nothing is loaded from the store at construction, so t3 is unknown to the new cache.
  CorvaxTaskConfigCache again(info_, mediator_);
  EXPECT_EQ(again.configForTaskId("t3"), nullptr);
}

}  // namespace
