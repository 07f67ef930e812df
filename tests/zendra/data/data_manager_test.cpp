/*
 * Checks the data manager against a real named store: loading stored entries and the context at
 * init, turning pull responses into add, change, delete and biz notifications, persisting those
 * results, and handling fixed keys, overwrite answers, rejected answers and scene-based deletion.
 * `Entry` and `Response` build the inputs, `Make` wires a manager to the test's store with a
 * recording listener attached, and `ValueOf` reads a key as a plain string. Tests seed the store
 * directly or feed responses, then compare the recorded events, the in-memory maps and the store's
 * keys.
 */
#include "zendra/core/internal/data/data_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zendra/e2e_support/zendra_test_env.h"
#include "zendra/deps_impl/zd_tavo_factory_impl.h"

namespace {

using zendra::Config;
using zendra::DataManager;
using zendra::PullResponse;
using zendra_test::LogCapture;
using zendra_test::RecordingListener;
using zendra_test::TempDir;

// The value is wrapped as a JSON document holding `config_value` and `switch_state` 1; an empty
// `value` leaves `config.value` empty, which the manager refuses to decode on load.
Config Entry(const std::string& key, const std::string& value, int op = Config::kOpUpdate) {
  Config config;
  config.key = key;
  config.op = op;
  if (!value.empty()) config.value = R"({"config_value":")" + value + R"(","switch_state":1})";
  return config;
}

PullResponse Response(std::vector<Config> configs, const std::string& context = "ctx",
                      bool overwrite = false) {
  PullResponse response;
  response.configs = std::move(configs);
  response.context = context;
  response.is_overwrite = overwrite;
  // Every accepted response carries the same biz data, trailing newline included, so each one adds
  // one `biz:` event.
  response.biz_data = "{\"b\":1}\n";
  return response;
}

class DataManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Install();
    ZDTavoFactoryImpl::sharedInstance()->initializeKVStorage(dir_.path());
    // Stores stay open, keyed by name, until the process ends: one per test.
    storage_ = ZDTavoFactoryImpl::sharedInstance()->createKVStorageWithName(
        std::string("dm_store_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_NE(storage_, nullptr);
  }

  // The recording listener is attached before the test calls `Init`, so events from loading and
  // from every response are captured.
  std::shared_ptr<DataManager> Make(zendra::ZendraConfig config = zendra::ZendraConfig()) {
    auto data = std::make_shared<DataManager>(
        std::make_shared<zendra::ZendraSetting>(std::move(config)), storage_);
    data->AddDataChangeListener(&listener_);
    return data;
  }

  std::string ValueOf(DataManager& data, const std::string& key) {
    auto value = data.GetDataByKey(key);
    return value ? value->config_value : "<none>";
  }

  TempDir dir_;
  LogCapture log_;
  std::shared_ptr<ZOLTKVStorageProtocol> storage_;
  RecordingListener listener_;
};

// Takes the raw-pointer listener form that `DataManager` uses.
class InitProbe : public zendra::ILocalDataInitListener {
 public:
  void OnLocalDataInitComplete(int32_t code) override { codes.push_back(code); }
  std::vector<int32_t> codes;
};

TEST_F(DataManagerTest, LoadsStoredEntriesAndContextAndSkipsUndecodableOnes) {
  storage_->setObject(Entry("a", "1"), "a");
  storage_->setObject(Entry("b", "2"), "b");
  // Stored with an empty value, so loading skips it and the count below is 2, not 3.
  storage_->setObject(Entry("bad", ""), "bad");
  storage_->setString(DataManager::kContextKey, "stored-ctx");

  auto data = Make();
  InitProbe early;
  data->AddLocalDataInitListener(&early);
  // Before `Init`, nothing has loaded, so the listener is held back rather than told.
  EXPECT_TRUE(early.codes.empty());
  data->Init();

  EXPECT_EQ(early.codes, std::vector<int32_t>{0});
  EXPECT_EQ(data->GetAllDataMap().size(), 2u);
  EXPECT_EQ(ValueOf(*data, "b"), "2");
  EXPECT_EQ(data->GetContext(), "stored-ctx");
  EXPECT_TRUE(log_.Contains("Load cache data total[2]"));
  EXPECT_TRUE(log_.Contains("value_json is empty"));
  EXPECT_TRUE(log_.Contains("DecodeZDDataFromJson Fail, key=[bad]"));

  InitProbe late;
  data->AddLocalDataInitListener(&late);
  EXPECT_EQ(late.codes, std::vector<int32_t>{0}) << "a listener added after loading hears at once";
}

TEST_F(DataManagerTest, ResponsesNotifyAddChangeDeleteAndBizAndReachTheStore) {
  auto data = Make();
  data->Init();
  // The first response adds `k2`: events `add:k2=x`, then `biz`.
  ASSERT_TRUE(data->HandleResponseData(Response({Entry("k2", "x")}, "c1")));
  // In the second response, `k1` is added, `k2` is deleted, and `k3` with op 0 produces no event
  // and is not stored.
  ASSERT_TRUE(data->HandleResponseData(
      Response({Entry("k1", "a"), Entry("k2", "", Config::kOpDelete), Entry("k3", "z", 0)}, "c2")));
  // The same value again is still reported as a change.
  ASSERT_TRUE(data->HandleResponseData(Response({Entry("k1", "a")}, "c3")));

  const std::vector<std::string> expected = {"add:k2=x",       "biz:{\"b\":1}\n", "add:k1=a",
                                             "delete:k2",      "biz:{\"b\":1}\n", "change:k1=a>a",
                                             "biz:{\"b\":1}\n"};
  EXPECT_EQ(listener_.recorder().Events(), expected);
  EXPECT_EQ(ValueOf(*data, "k2"), "<none>");
  // Kept from memory and from the store alike, as the checks below show.
  EXPECT_EQ(ValueOf(*data, "k3"), "<none>") << "op 0 is not an addition";
  EXPECT_EQ(storage_->objectForKey("k1").key, "k1");
  EXPECT_FALSE(storage_->containsKey("k2"));
  // The context in the store follows the last accepted response.
  EXPECT_EQ(storage_->stringForKey(DataManager::kContextKey), "c3");
}

TEST_F(DataManagerTest, FixedKeysStayFrozenFromTheirFirstRead) {
  zendra::ZendraConfig config;
  config.fixed_keys = {"f"};
  auto data = Make(config);
  data->Init();
  ASSERT_TRUE(data->HandleResponseData(Response({Entry("f", "first")})));
  // This first read is what freezes the key; later reads through `GetDataByKey` keep returning
  // `first`.
  EXPECT_EQ(ValueOf(*data, "f"), "first");
  ASSERT_TRUE(data->HandleResponseData(Response({Entry("f", "second")})));

  EXPECT_EQ(ValueOf(*data, "f"), "first");
  // The full map still holds the newest value, and no change event was emitted for the fixed key.
  EXPECT_EQ(data->GetAllDataMap().at("f")->config_value, "second");
  for (const auto& event : listener_.recorder().Events()) {
    EXPECT_EQ(event.rfind("change:", 0), std::string::npos) << event;
  }
}

TEST_F(DataManagerTest, OverwriteLeavesOnlyTheAnswersEntries) {
  auto data = Make();
  data->Init();
  ASSERT_TRUE(data->HandleResponseData(Response({Entry("old1", "1"), Entry("old2", "2")}, "c1")));
  ASSERT_TRUE(data->HandleResponseData(Response({Entry("a", "A")}, "c2", true)));

  const auto all = data->GetAllDataMap();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.begin()->first, "a");
  std::vector<std::string> keys = storage_->allKeys();
  std::sort(keys.begin(), keys.end());
  // Overwrite also clears the store, leaving only the answered entry and the context key.
  EXPECT_EQ(keys, (std::vector<std::string>{"a", DataManager::kContextKey}));
  EXPECT_EQ(data->GetContext(), "c2");
}

TEST_F(DataManagerTest, UnknownOpOrMissingContextChangesNothing) {
  auto data = Make();
  data->Init();
  ASSERT_TRUE(data->HandleResponseData(Response({Entry("keep", "1")}, "c1")));
  const size_t events = listener_.recorder().Count();

  // Even an overwriting answer must not clear anything when it is rejected.
  EXPECT_FALSE(
      data->HandleResponseData(Response({Entry("new", "2"), Entry("odd", "3", 7)}, "c2", true)));
  EXPECT_TRUE(log_.Contains("Unknown op[7], key[odd]"));
  EXPECT_FALSE(data->HandleResponseData(Response({Entry("new", "2")}, "")));
  EXPECT_TRUE(log_.Contains("Context is empty"));

  EXPECT_EQ(ValueOf(*data, "keep"), "1");
  EXPECT_EQ(ValueOf(*data, "new"), "<none>");
  EXPECT_TRUE(storage_->containsKey("keep"));
  EXPECT_FALSE(storage_->containsKey("new"));
  EXPECT_EQ(data->GetContext(), "c1");
  // Rejected answers fire no notification at all.
  EXPECT_EQ(listener_.recorder().Count(), events);
}

TEST_F(DataManagerTest, CompleteAnswersOfSceneSystemsDeleteUnlistedKeysEverywhere) {
  zendra::ZendraConfig config;
  // A non-zero scene list together with this system id switches on full-answer handling, in which
  // keys absent from the answer are deleted.
  config.system_id = 10013;
  config.tab_biz_settings.scene_ids = {7};
  auto data = Make(config);
  data->Init();
  ASSERT_TRUE(data->HandleResponseData(
      Response({Entry("a", "1"), Entry("b", "2"), Entry("c", "3")}, "c1")));
  // Only `a` is listed, marked unchanged; `b` and `c` are not listed, so each is removed with a
  // delete event.
  ASSERT_TRUE(data->HandleResponseData(Response({Entry("a", "1", Config::kOpUnchanged)}, "c2")));

  EXPECT_EQ(data->GetAllDataMap().size(), 1u);
  const auto events = listener_.recorder().Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "delete:b"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "delete:c"), events.end());
  // The store forgets them too, or they would return after a restart.
  EXPECT_FALSE(storage_->containsKey("b"));
  EXPECT_FALSE(storage_->containsKey("c"));
  EXPECT_TRUE(storage_->containsKey("a"));
}

TEST_F(DataManagerTest, ListenersMayQueryAndUnregisterFromInsideANotification) {
  auto data = Make();
  data->Init();
  std::vector<size_t> sizes;
  // The listener reads back through the manager and unregisters itself from inside the callback,
  // so the manager must not hold its lock or iterate the live listener list while notifying.
  struct Querying : zendra::IDataChangeListener {
    DataManager* data = nullptr;
    std::vector<size_t>* sizes = nullptr;
    void OnDataAdd(std::string key, zendra::ZendraData) override {
      sizes->push_back(data->GetAllDataMap().size());
      EXPECT_NE(data->GetDataByKey(key), nullptr);
      data->RemoveDataChangeListener(this);
    }
    void OnDataChange(std::string, zendra::ZendraData, zendra::ZendraData) override {}
    void OnDataDelete(std::string) override {}
    void OnBizDataUpdate(const std::string&) override {}
  } querying;
  querying.data = data.get();
  querying.sizes = &sizes;
  data->AddDataChangeListener(&querying);

  ASSERT_TRUE(data->HandleResponseData(Response({Entry("x", "1"), Entry("y", "2")})));
  // Size 2 shows that notification runs after both entries were applied; one call shows that
  // self-removal took effect before `y` was reported.
  EXPECT_EQ(sizes, std::vector<size_t>{2}) << "called once, after both values were stored";
}

}  // namespace
