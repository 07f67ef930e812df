/*
 * Tests the config fetch manager against a local config server kept in a temporary directory. Each
 * fixture test gives the manager the captured log's hub parameter and an app info whose appId
 * carries the test name, publishes entries with put, then checks what fetches return, which pulls
 * the server saw and what reached the log. Outcome turns a completion into something the test
 * thread can wait on, and counts calls so a double completion shows. Faults set on the server
 * delay, fail or alter a given number of answers, which drives the failure, timeout and teardown
 * tests. The static helpers for client config, scene IDs and log masking are tested without a
 * server.
 */
#include "corvax/core/config_fetch/corvax_config_fetch_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corvax/core/config_fetch/corvax_data_change_listener.h"
#include "tests/corvax/support/corvax_log_capture.h"
#include "tests/zendra/e2e_support/zendra_test_env.h"

namespace {

using Manager = CorvaxConfigFetchManager;
// Upper bound for any wait on a completion; reaching it fails the wait instead of hanging the
// test.
constexpr auto kWait = std::chrono::seconds(60);

// Serialises a complete item as the server would hold it; the fixed md5 and URL make it a usable
// entry, and secretKey lets tests check that the file key is masked in logs.
std::string itemJson(const std::string& id, int32_t version, const std::string& taskId = "",
                     const std::string& secretKey = "") {
  CorvaxConfigItem item;
  item.id = id;
  item.version = version;
  item.md5 = "0123456789abcdef0123456789abcdef";
  item.downloadUrl = "http://127.0.0.1:1/" + id + ".zip";
  item.taskId = taskId;
  item.secretKey = secretKey;
  return item.toJsonString();
}

// An entry tagged with a single scene ID, for the scene fetch test.
Json::Value sceneEntry(const std::string& key, const std::string& value, int64_t scene) {
  Json::Value entry = zendra_test::Entry(key, value);
  entry["scene_ids"].append(Json::Int64(scene));
  return entry;
}

// Collects the calls of one completion; counts them so a second call shows.
template <typename Result>
class Outcome {
 public:
  // Result and count change together under the mutex before the notify, so a waiter never sees a
  // count without its result.
  void set(Result result) {
    std::lock_guard<std::mutex> guard(mutex_);
    result_ = std::move(result);
    ++calls_;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate reads calls_, so a call that arrived before wait() began is still seen; false
    // means nothing came within kWait.
    return changed_.wait_for(lock, kWait, [this] { return calls_ > 0; });
  }
  int calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }
  Result result() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return result_;
  }

 private:
  // mutable so the const readers can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Result result_{};
  int calls_ = 0;
};

struct Fetched {
  CorvaxConfigItemPtr item;
  CorvaxErrorPtr error;
};
struct SceneKeys {
  std::vector<std::string> keys;
  CorvaxErrorPtr error;
};

// The lambda shares ownership of the Outcome, so a completion that runs late still writes to a
// live object.
Manager::FetchCompletion into(const std::shared_ptr<Outcome<Fetched>>& out) {
  return [out](const CorvaxConfigItemPtr& item, const CorvaxErrorPtr& error) {
    out->set({item, error});
  };
}

// Keeps the map from the first-full-pull notice; the Outcome's count shows whether the notice came
// more than once.
class RecordingRefreshListener : public CorvaxResRefreshListener {
 public:
  void onResConfigInfoPullTypeAllFinished(
      const std::map<std::string, std::shared_ptr<CorvaxConfigItem>>& configs) override {
    outcome.set(configs);
  }
  Outcome<std::map<std::string, std::shared_ptr<CorvaxConfigItem>>> outcome;
};

class ConfigFetchManagerTest : public ::testing::Test {
 protected:
  // server_ can use serverDir_ here because members initialise in declaration order and serverDir_
  // is declared first.
  ConfigFetchManagerTest() : server_(serverDir_.path()) {
    // Each test gets its own key-value directory in the hub parameter.
    log_.param()->kvRootPath = kvDir_.path();
    log_.param()->ondrix = "ondrix-1";
    log_.param()->appVersion = "1.0.0";
    log_.param()->platform = 4;
    // Stores are shared process-wide by name: one application per test.
    appId_ =
        std::string("fetch-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    appInfo_->appId = appId_;
    appInfo_->appKey = zendra_test::kAppKey;
    appInfo_->env = "test";
    appInfo_->target = CorvaxTargetApp;
  }

  // Publishes entries and removals as one update for this app under the manager's system ID;
  // target 1 matches the target the pulls of an app hub carry, as the first-pull test checks.
  void put(const std::vector<Json::Value>& entries, const std::vector<std::string>& remove = {}) {
    Json::Value update = zendra_test::Update(appId_, Manager::kSystemId, "1", entries, remove);
    update["target"] = 1;
    server_.Apply(update);
  }

  // Each call builds a fresh, unstarted manager over the fixture's parameter and app info.
  std::shared_ptr<Manager> make() { return std::make_shared<Manager>(log_.param(), appInfo_); }

  // A started manager whose first full pull has been answered.
  std::shared_ptr<Manager> started() {
    auto manager = make();
    manager->start();
    auto pulled = std::make_shared<Outcome<size_t>>();
    // A timeout here is only recorded by EXPECT; the manager is returned regardless.
    manager->updateAllConfigs(
        [pulled](std::map<std::string, CorvaxModelPtr> models) { pulled->set(models.size()); });
    EXPECT_TRUE(pulled->wait());
    return manager;
  }

  // Every pull the server received, so a test can tell whether a fetch went to the network.
  size_t pullCount() const { return server_.Pulls().size(); }

  zendra_test::TempDir serverDir_;
  zendra_test::TempDir kvDir_;
  zendra_test::LocalServer server_;
  CorvaxLogCapture log_;
  std::shared_ptr<CorvaxAppInfo> appInfo_ = std::make_shared<CorvaxAppInfo>();
  std::string appId_;
};

TEST(ConfigFetchManagerConfig, ClientDescriptionFollowsTheHubIdentity) {
  struct Case {
    std::string env;
    int32_t hostEnvironment;
    CorvaxTarget target;
    std::string logicEnvironment;
    int32_t host;
    int32_t clientTarget;
  };
  // Each case maps the hub's env, host environment and target to the client's; e.g. env staging
  // with host 7 and target 5 yields logic environment staging, host 0 and client target 1, while
  // online yields an empty logic environment.
  const std::vector<Case> cases = {
      {"test", 1, CorvaxTargetApp, "1", 1, 1},
      {"online", 2, static_cast<CorvaxTarget>(0), "", 2, 0},
      {"staging", 7, static_cast<CorvaxTarget>(5), "staging", 0, 1},
  };
  for (const auto& c : cases) {
    CorvaxParam param;
    param.platform = 3;
    param.ondrix = "od";
    param.appVersion = "2.0";
    param.systemVersion = "10.0";
    param.hostEnvironment = c.hostEnvironment;
    param.isDebugPackage = true;
    CorvaxAppInfo info;
    info.appId = "a";
    info.appKey = "k";
    info.env = c.env;
    info.target = c.target;
    const zendra::ZendraConfig config = Manager::buildZendraConfig(param, info);
    // The remaining fields do not vary by case: they are copied from the parameter, and ondrix
    // fills both user_id and ondrix.
    EXPECT_EQ(config.system_id, 10010);
    EXPECT_EQ(config.logic_environment, c.logicEnvironment) << c.env;
    EXPECT_EQ(config.host_environment, c.host) << c.env;
    EXPECT_EQ(config.target, c.clientTarget) << c.env;
    EXPECT_EQ(config.platform, 3);
    EXPECT_EQ(config.user_id, "od");
    EXPECT_EQ(config.ondrix, "od");
    EXPECT_EQ(config.app_version, "2.0");
    EXPECT_EQ(config.os_version, "10.0");
    EXPECT_TRUE(config.is_debug_package);
  }
}

TEST(ConfigFetchManagerConfig, SceneIdsMustBeWholeDecimalNumbers) {
  EXPECT_EQ(Manager::parseSceneId("7"), 7);
  EXPECT_EQ(Manager::parseSceneId("-12"), -12);
  // The whole text must be a number: empty text, letters, a trailing letter or a decimal point all
  // throw invalid_argument, and a value too large for the result throws out_of_range.
  for (const char* bad : {"", "abc", "12x", "1.5"}) {
    EXPECT_THROW(Manager::parseSceneId(bad), std::invalid_argument) << bad;
  }
  EXPECT_THROW(Manager::parseSceneId("99999999999999999999"), std::out_of_range);
}

TEST(ConfigFetchManagerConfig, LoggedValuesNeverCarryTheFileKey) {
  // Nothing to hide: the text stays as it came.
  for (const std::string& plain :
       {itemJson("r", 1), std::string("not json, no key"), std::string("{\"md5\" : \"x\"}")}) {
    EXPECT_EQ(CorvaxDataChangeListener::loggableValue(plain), plain);
  }
  // A value carrying a file key keeps its members but the key's value becomes four asterisks.
  const std::string secret = CorvaxDataChangeListener::loggableValue(itemJson("r", 1, "", "K3Y!"));
  EXPECT_EQ(secret.find("K3Y!"), std::string::npos);
  EXPECT_NE(secret.find("\"secretKey\":\"****\""), std::string::npos);

  // Whole lines: plain, escaped inside a string member as in a decrypted
  // answer, and every spelling a JSON reader accepts.
  const struct {
    std::string line;
    std::string masked;
  } lines[] = {
      {"no key here", "no key here"},
      {R"({"secretKey":"K3Y!","md5":"x"})", R"({"md5":"x","secretKey":"****"})"},
      {R"(data_raw:{"value":"{\"secretKey\" : \"K3Y!\",\"v\":1}"} end)",
       R"(data_raw:{"value":"{\"secretKey\":\"****\",\"v\":1}"} end)"},
      {R"({"secret\u004bey":"K3Y!"})", R"({"secretKey":"****"})"},
      {R"({"secretKey":"K3\"Y!"})", R"({"secretKey":"****"})"},
      {R"({"v":"{\"secret\\u004bey\":\"K3Y!\"}"})", R"({"v":"{\"secretKey\":\"****\"}"})"},
      {R"({"secretKey":{"k":"K3Y!"}})", R"({"secretKey":"****"})"},
      {R"({"secretKey":"a","secretKey":"K3Y!"})", R"({"secretKey":"****"})"},
      {R"(cut short: {"secretKey":"K3Y!")", "<withheld>"},
      {R"(a "secretKey":"K3Y!" b)", "<withheld>"},
  };
  // Whole lines are masked: JSON members are written back compactly in sorted order, keys are
  // found inside escaped JSON strings and under escaped member names, object values and duplicate
  // members are masked too, and a line that mentions the key but cannot be parsed is replaced
  // entirely by <withheld>.
  for (const auto& c : lines) {
    EXPECT_EQ(CorvaxDataChangeListener::loggableLine(c.line), c.masked) << c.line;
  }
}

TEST_F(ConfigFetchManagerTest, FirstPullFillsTheDictionaryWithUsableEntriesOnly) {
  // Entry a has an empty value and must be left out; b carries a file key so the log check below
  // has something to catch.
  put({zendra_test::Entry("a", ""), zendra_test::Entry("b", itemJson("b", 3, "", "S3CR3T")),
       zendra_test::Entry("c", itemJson("c", 1))});
  auto manager = started();
  const auto configs = manager->allConfigDict();
  ASSERT_EQ(configs.size(), 2U);
  // The dictionary is ordered by key, so b comes first once a is gone.
  EXPECT_EQ(configs.begin()->first, "b");
  EXPECT_EQ(configs.at("b")->version, 3);
  EXPECT_EQ(configs.at("c")->id, "c");
  EXPECT_EQ(manager->remoteConfigForId("a"), nullptr);
  ASSERT_NE(manager->remoteConfigForId("b"), nullptr);

  // The pull described the hub: system 10010, its environment and target.
  const Json::Value pull = server_.Pulls().back();
  EXPECT_EQ(pull["systemID"].asInt(), 10010);
  EXPECT_EQ(pull["env"].asString(), "1");
  EXPECT_EQ(pull["target"].asInt(), 1);
  EXPECT_EQ(pull["appID"].asString(), appId_);

  // Client lines reach the hub log at Warn from the forwarding point; the
  // change lines name the keys but never the file key.
  bool forwarded = false;
  bool added = false;
  for (const auto& entry : log_.entries()) {
    // A forwarded line is recognised by the forwarding function's tag and must begin with the Warn
    // level.
    if (entry.find("CorvaxConfigFetchManager::clientLogForward | 59 |") != std::string::npos &&
        entry.rfind("[Warn]", 0) == 0) {
      forwarded = true;
    }
    if (entry.find("CorvaxDataChangeListener OnDataAdd key: b") != std::string::npos) added = true;
    // Checked on every entry, not only the change lines.
    EXPECT_EQ(entry.find("S3CR3T"), std::string::npos) << entry;
  }
  EXPECT_TRUE(forwarded);
  EXPECT_TRUE(added);
}

TEST_F(ConfigFetchManagerTest, AFileKeyBehindJsonEscapesReachesNoLogLine) {
  // The item as a server may write it: the member name escaped, a quote in the key.
  std::string value = itemJson("e", 2);
  const std::string empty = "\"secretKey\" : \"\"";
  // Guards the replace below: if itemJson spelled the empty member differently, find would return
  // npos and the test would fail here instead.
  ASSERT_NE(value.find(empty), std::string::npos);
  value.replace(value.find(empty), empty.size(), R"("secret\u004bey" : "S3\"CR3T")");
  put({zendra_test::Entry("e", value)});
  auto manager = started();
  ASSERT_NE(manager->remoteConfigForId("e"), nullptr);
  EXPECT_EQ(manager->remoteConfigForId("e")->secretKey, "S3\"CR3T") << "the hub still reads it";
  int lines = 0;
  // Scanning for a fragment of the value also catches a key that was only partly masked.
  for (const auto& entry : log_.entries()) {
    if (entry.find("secretKey") != std::string::npos) ++lines;
    EXPECT_EQ(entry.find("CR3T"), std::string::npos) << entry;
  }
  EXPECT_GT(lines, 0) << "the item was logged somewhere, masked";
}

TEST_F(ConfigFetchManagerTest, KnownItemsAnswerAtOnceAndRealTimeAlwaysAsks) {
  put({zendra_test::Entry("r", itemJson("r", 1))});
  auto manager = started();
  // Pull count after start-up, to show that the cached fetch sends nothing.
  const size_t before = pullCount();

  auto cached = std::make_shared<Outcome<Fetched>>();
  // Update mode for an id already in the dictionary answers without a request, which is why
  // calls() can be read without waiting.
  manager->fetchConfig("r", "", CorvaxLoadMode::Update, into(cached));
  ASSERT_EQ(cached->calls(), 1);  // on the caller's thread, before returning
  ASSERT_NE(cached->result().item, nullptr);
  EXPECT_EQ(cached->result().item->version, 1);
  EXPECT_EQ(cached->result().error, nullptr);

  // The server moves to version 2; only a fetch that asks the server can see it.
  put({zendra_test::Entry("r", itemJson("r", 2))});
  auto live = std::make_shared<Outcome<Fetched>>();
  // RealTimeUpdate pulls regardless of the cache and reports success as an error object with code
  // 0, not a null error as the cached answer did.
  manager->fetchConfig("r", "", CorvaxLoadMode::RealTimeUpdate, into(live));
  ASSERT_TRUE(live->wait());
  ASSERT_NE(live->result().item, nullptr);
  EXPECT_EQ(live->result().item->version, 2);
  ASSERT_NE(live->result().error, nullptr);
  EXPECT_EQ(live->result().error->code(), 0);
  // Only the real-time fetch went out; its pull asked for the one key.
  ASSERT_EQ(pullCount(), before + 1);
  const Json::Value pull = server_.Pulls().back();
  ASSERT_EQ(pull["pullParams"]["keys"].size(), 1U);
  EXPECT_EQ(pull["pullParams"]["keys"][0].asString(), "r");
}

TEST_F(ConfigFetchManagerTest, UnknownItemsAreAskedForAndMissingOnesComeBackEmpty) {
  auto manager = started();
  put({zendra_test::Entry("late", itemJson("late", 4))});
  auto late = std::make_shared<Outcome<Fetched>>();
  // late was published after the first pull, so Lock mode must ask the server for it.
  manager->fetchConfig("late", "", CorvaxLoadMode::Lock, into(late));
  ASSERT_TRUE(late->wait());
  ASSERT_NE(late->result().item, nullptr);
  EXPECT_EQ(late->result().item->version, 4);

  auto missing = std::make_shared<Outcome<Fetched>>();
  // An id the server lacks ends with no item and an error object of code 0 rather than a failure
  // code.
  manager->fetchConfig("nothing", "", CorvaxLoadMode::Update, into(missing));
  ASSERT_TRUE(missing->wait());
  EXPECT_EQ(missing->result().item, nullptr);
  ASSERT_NE(missing->result().error, nullptr);
  EXPECT_EQ(missing->result().error->code(), 0);
}

TEST_F(ConfigFetchManagerTest, ClientFailureCodesArePassedOn) {
  put({zendra_test::Entry("r", itemJson("r", 1))});
  auto manager = started();
  vantry_config_server::Faults faults;
  // One answer fails with HTTP 500; the completion carries the manager's own code and domain and
  // names the method in userInfo, not the HTTP status.
  faults.http_status = 500;
  faults.count = 1;
  server_.SetFaults(faults);
  auto failed = std::make_shared<Outcome<Fetched>>();
  manager->fetchConfig("r", "", CorvaxLoadMode::RealTimeUpdate, into(failed));
  ASSERT_TRUE(failed->wait());
  ASSERT_NE(failed->result().error, nullptr);
  EXPECT_EQ(failed->result().error->code(), 200);
  EXPECT_EQ(failed->result().error->domain(), "CorvaxErrorDomain");
  EXPECT_EQ(failed->result().error->userInfo().at("message"), "fetchConfigWithResId");
}

TEST_F(ConfigFetchManagerTest, TaskFetchesOnlyMatchTheCurrentTaskAndNeverAsk) {
  put({zendra_test::Entry("r", itemJson("r", 1, "task-1"))});
  auto manager = started();
  const size_t before = pullCount();
  auto same = std::make_shared<Outcome<Fetched>>();
  // Task mode answers from the dictionary only when the known item's task ID equals the one asked
  // for; a mismatch fails at once, and neither case sends a pull.
  manager->fetchConfig("r", "task-1", CorvaxLoadMode::Task, into(same));
  ASSERT_EQ(same->calls(), 1);
  ASSERT_NE(same->result().item, nullptr);
  EXPECT_EQ(same->result().item->taskId, "task-1");

  auto other = std::make_shared<Outcome<Fetched>>();
  manager->fetchConfig("r", "task-0", CorvaxLoadMode::Task, into(other));
  ASSERT_EQ(other->calls(), 1);
  EXPECT_EQ(other->result().item, nullptr);
  ASSERT_NE(other->result().error, nullptr);
  EXPECT_EQ(other->result().error->code(), 1004);
  EXPECT_EQ(pullCount(), before);
}

TEST_F(ConfigFetchManagerTest, SceneFetchReturnsTheSceneKeysOrTheFailure) {
  put({sceneEntry("s1", itemJson("s1", 1), 7), sceneEntry("s2", itemJson("s2", 1), 7),
       sceneEntry("other", itemJson("other", 1), 8)});
  auto manager = started();
  auto scene = std::make_shared<Outcome<SceneKeys>>();
  // Scene IDs are passed as text; the entries tagged 7 come back while other, tagged 8, is left
  // out.
  manager->fetchScene("7",
                      [scene](const std::vector<std::string>& keys, const CorvaxErrorPtr& error) {
                        scene->set({keys, error});
                      });
  ASSERT_TRUE(scene->wait());
  EXPECT_EQ(scene->result().keys, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(scene->result().error, nullptr);

  vantry_config_server::Faults faults;
  // A non-zero return code from the server becomes an error in the local-resource domain whose
  // description names the failed batch request.
  faults.ret_code = 5;
  faults.count = 1;
  server_.SetFaults(faults);
  auto failed = std::make_shared<Outcome<SceneKeys>>();
  manager->fetchScene("7",
                      [failed](const std::vector<std::string>& keys, const CorvaxErrorPtr& error) {
                        failed->set({keys, error});
                      });
  ASSERT_TRUE(failed->wait());
  ASSERT_NE(failed->result().error, nullptr);
  EXPECT_EQ(failed->result().error->domain(), "CorvaxLocalResErrorDomain");
  EXPECT_EQ(failed->result().error->code(), 200);
  EXPECT_EQ(failed->result().error->userInfo().at("LocalizedDescription"),
            "RequestBatchRemoteDataByScene fail");

  // Non-numeric text throws synchronously, so the null completion is never needed.
  EXPECT_THROW(manager->fetchScene("seven", nullptr), std::invalid_argument);
}

TEST_F(ConfigFetchManagerTest, CustomPropertiesTravelWithEveryPull) {
  auto manager = started();
  // The argument order is value, then key: this sets k to v, and the next two calls are dropped
  // for an empty key or an empty value.
  manager->setCustomPropertyValue("v", "k");
  manager->setCustomPropertyValue("ignored", "");
  manager->setCustomPropertyValue("", "ignored");
  auto pulled = std::make_shared<Outcome<size_t>>();
  manager->updateAllConfigs(
      [pulled](std::map<std::string, CorvaxModelPtr> models) { pulled->set(models.size()); });
  ASSERT_TRUE(pulled->wait());
  const Json::Value pull = server_.Pulls().back();
  EXPECT_EQ(pull["pullType"].asInt(), 4);
  const Json::Value& custom = pull["pullParams"]["customProperties"];
  ASSERT_TRUE(custom.isObject());
  EXPECT_EQ(custom.getMemberNames(), (std::vector<std::string>{"k"}));
  EXPECT_EQ(custom["k"].asString(), "v");
}

TEST_F(ConfigFetchManagerTest, FirstFullPullIsAnnouncedOnceToEachListener) {
  put({zendra_test::Entry("b", itemJson("b", 2))});
  vantry_config_server::Faults faults;
  faults.delay_ms = 500;  // time to register listeners before the answer
  faults.count = 1;
  server_.SetFaults(faults);
  auto manager = make();
  auto listener = std::make_shared<RecordingRefreshListener>();
  auto removed = std::make_shared<RecordingRefreshListener>();
  // Adding the same listener twice and adding null must cause no extra or failing announcement,
  // and the listener removed must hear nothing.
  manager->addListener(listener);
  manager->addListener(listener);
  manager->addListener(removed);
  manager->addListener(nullptr);
  manager->removeListener(removed);
  manager->start();
  ASSERT_TRUE(listener->outcome.wait());
  const auto configs = listener->outcome.result();
  ASSERT_EQ(configs.size(), 1U);
  EXPECT_EQ(configs.at("b")->version, 2);

  // A later full pull is no announcement.
  auto pulled = std::make_shared<Outcome<size_t>>();
  // A second full pull still hands its models to the completion but notifies no listener, so the
  // count stays at 1.
  manager->updateAllConfigs(
      [pulled](std::map<std::string, CorvaxModelPtr> models) { pulled->set(models.size()); });
  ASSERT_TRUE(pulled->wait());
  EXPECT_EQ(pulled->result(), 1U);
  EXPECT_EQ(listener->outcome.calls(), 1);
  EXPECT_EQ(removed->outcome.calls(), 0);
}

TEST_F(ConfigFetchManagerTest, AnUnansweredFetchEndsOnceAfterTheWait) {
  put({zendra_test::Entry("r", itemJson("r", 1))});
  auto manager = started();
  // The timeout is below the server's 2 s delay, so this fetch ends with kNoAnswerCode and a log
  // line naming the id.
  manager->setRequestTimeout(std::chrono::milliseconds(200));
  vantry_config_server::Faults faults;
  faults.delay_ms = 2000;
  faults.count = 1;
  server_.SetFaults(faults);
  auto slow = std::make_shared<Outcome<Fetched>>();
  manager->fetchConfig("r", "", CorvaxLoadMode::RealTimeUpdate, into(slow));
  ASSERT_TRUE(slow->wait());
  EXPECT_EQ(slow->result().item, nullptr);
  ASSERT_NE(slow->result().error, nullptr);
  EXPECT_EQ(slow->result().error->code(), Manager::kNoAnswerCode);
  EXPECT_TRUE(log_.contains("fetchConfigWithResId r got no answer in time"));

  // The client runs one request at a time, so this one is answered only
  // after the late answer above: that answer must not complete twice.
  manager->setRequestTimeout(std::chrono::milliseconds(60000));
  auto next = std::make_shared<Outcome<Fetched>>();
  manager->fetchConfig("r", "", CorvaxLoadMode::RealTimeUpdate, into(next));
  ASSERT_TRUE(next->wait());
  ASSERT_NE(next->result().item, nullptr);
  // The late answer to the timed-out fetch arrived before next's, and slow must still have been
  // called only once.
  EXPECT_EQ(slow->calls(), 1);
}

TEST_F(ConfigFetchManagerTest, DestroyingTheManagerEndsWhatIsStillWaiting) {
  put({zendra_test::Entry("r", itemJson("r", 1))});
  auto manager = started();
  vantry_config_server::Faults faults;
  faults.delay_ms = 1500;
  faults.count = 1;
  server_.SetFaults(faults);
  auto pending = std::make_shared<Outcome<Fetched>>();
  manager->fetchConfig("r", "", CorvaxLoadMode::RealTimeUpdate, into(pending));
  // By the time reset returns, the pending completion has already run with kNoAnswerCode, so
  // calls() is read without waiting.
  manager.reset();
  EXPECT_EQ(pending->calls(), 1);
  ASSERT_NE(pending->result().error, nullptr);
  EXPECT_EQ(pending->result().error->code(), Manager::kNoAnswerCode);
  // The request's detached network thread still waits for the delayed answer;
  // let it end before the process does, or it wakes up amid static teardown.
  std::this_thread::sleep_for(std::chrono::milliseconds(faults.delay_ms + 1500));
}

// Tells when the manager that holds it has let go of it, i.e. is nearly gone.
class GoneProbe : public CorvaxResRefreshListener {
 public:
  explicit GoneProbe(std::shared_ptr<Outcome<bool>> gone) : gone_(std::move(gone)) {}
  // Records the probe's destruction through the shared Outcome, which outlives the probe.
  ~GoneProbe() override { gone_->set(true); }

 private:
  std::shared_ptr<Outcome<bool>> gone_;
};

TEST_F(ConfigFetchManagerTest, ACompletionHoldingTheLastReferenceTearsDownCleanly) {
  put({zendra_test::Entry("r", itemJson("r", 1))});
  auto manager = started();
  auto gone = std::make_shared<Outcome<bool>>();
  // The manager holds the only reference to the probe, so the probe dies with the manager's
  // listeners.
  manager->addListener(std::make_shared<GoneProbe>(gone));
  auto done = std::make_shared<Outcome<bool>>();
  // As a load's chain does: the completion keeps the manager alive, so the
  // manager ends on its own thread once the completion is dropped.
  manager->fetchConfig("r", "", CorvaxLoadMode::RealTimeUpdate,
                       [manager, done](const CorvaxConfigItemPtr& item, const CorvaxErrorPtr&) {
                         done->set(item != nullptr);
                       });
  // The completion's copy is now the last reference, so the manager is destroyed when the
  // completion is released after it runs.
  manager.reset();
  ASSERT_TRUE(done->wait());
  EXPECT_TRUE(done->result());
  // The client and the watchdog are gone before the listeners are.
  EXPECT_TRUE(gone->wait());
}

}  // namespace
