/*
 * Checks the key-value store adapter made by the shared factory: the round trip of typed values,
 * default values for absent keys, raw bytes being refused, and how `Config` entries are written as
 * one line of JSON and read back. Each test opens a store named after itself in a fresh temporary
 * folder. The last test checks that the factory refuses empty names and forwards the store's own
 * log lines into the client log.
 */
#include <gtest/gtest.h>

#include "tests/zendra/e2e_support/zendra_test_env.h"
#include "zendra/core/internal/data/stored_config_codec.h"
#include "zendra/deps_impl/zd_tavo_factory_impl.h"

namespace {

using zendra_test::LogCapture;
using zendra_test::TempDir;

class TavoAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Install();
    ZDTavoFactoryImpl::sharedInstance()->initializeKVStorage(dir_.path());
    storage_ = ZDTavoFactoryImpl::sharedInstance()->createKVStorageWithName(
        std::string("adapter_store_") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_NE(storage_, nullptr);
  }

  TempDir dir_;
  LogCapture log_;
  std::shared_ptr<ZOLTKVStorageProtocol> storage_;
};

TEST_F(TavoAdapterTest, TypedValuesRoundTripAndAbsentKeysGiveDefaults) {
  // Raw bytes are refused, and the refusal leaves no key behind.
  EXPECT_FALSE(storage_->setData({1, 2, 3}, "raw"));
  EXPECT_FALSE(storage_->containsKey("raw"));

  EXPECT_TRUE(storage_->setString("k", "v"));
  EXPECT_EQ(storage_->stringForKey("k"), "v");
  EXPECT_EQ(storage_->stringForKey("absent"), "");

  EXPECT_TRUE(storage_->setDouble(2.5, "d"));
  EXPECT_EQ(storage_->doubleForKey("d"), 2.5);
  EXPECT_EQ(storage_->doubleForKey("absent"), 0.0);

  EXPECT_TRUE(storage_->setBool(true, "b"));
  EXPECT_TRUE(storage_->boolForKey("b"));
  EXPECT_FALSE(storage_->boolForKey("absent"));

  // Only the listed keys go; `b` stays until `clearAll`.
  storage_->removeValuesForKeys({"k", "d"});
  EXPECT_FALSE(storage_->containsKey("k"));
  EXPECT_TRUE(storage_->containsKey("b"));
  storage_->clearAll();
  EXPECT_TRUE(storage_->allKeys().empty());
}

TEST_F(TavoAdapterTest, EntriesAreStoredAsOneLineJsonAndReadBackLeniently) {
  zendra::Config entry;
  entry.key = "alpha";
  entry.value = R"({"config_value":"1"})";
  entry.op = 1;
  entry.debug_info = "dbg";
  entry.report.hit_sub_task_id = "42";
  entry.biz_content.tab.exp_data = "exp";
  ASSERT_TRUE(storage_->setObject(entry, "alpha"));
  // Empty inner members of "tab" are left out.
  EXPECT_EQ(storage_->stringForKey("alpha"),
            R"({"bizContent":{"tab":{"expData":"exp"}},"debugInfo":"dbg","key":"alpha","op":1,)"
            R"("report":{"hitSubTaskID":"42"},"value":"{\"config_value\":\"1\"}"})"
            "\n");

  const zendra::Config back = storage_->objectForKey("alpha");
  EXPECT_EQ(back.key, "alpha");
  EXPECT_EQ(back.value, entry.value);
  EXPECT_EQ(back.op, 1);
  EXPECT_EQ(back.debug_info, "dbg");
  EXPECT_EQ(back.report.hit_sub_task_id, "42");
  EXPECT_EQ(back.biz_content.tab.exp_data, "exp");
  // A member that was never set reads back as empty.
  EXPECT_EQ(back.biz_content.tab.condition_id, "");

  ASSERT_TRUE(storage_->setString("broken", "{not json"));
  // Text that fails to parse yields a default `Config`, not an error, and so does an absent key.
  const zendra::Config broken = storage_->objectForKey("broken");
  EXPECT_EQ(broken.key, "");
  EXPECT_EQ(broken.value, "");
  EXPECT_EQ(storage_->objectForKey("absent").key, "");
}

TEST_F(TavoAdapterTest, FactoryRefusesEmptyNamesAndForwardsStoreLogLines) {
  EXPECT_EQ(ZDTavoFactoryImpl::sharedInstance()->createKVStorageWithName(""), nullptr);
  EXPECT_TRUE(log_.Contains("initializeKVStorage"));
  EXPECT_TRUE(log_.Contains("path=" + dir_.path()));
  // The store's own lines (its root folder, the loaded store) reach the
  // client log in the forwarding format.
  EXPECT_TRUE(log_.Contains("[TAVO_LOG] | ")) << "no store line was forwarded";
  // Proves the store's own startup line, naming its root folder, was forwarded.
  EXPECT_TRUE(log_.Contains("root dir: " + dir_.path()));
}

}  // namespace
