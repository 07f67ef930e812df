#include "zendra/zendra_mgr/zendra_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/transfer_runtime.h"
#include "tests/platform/support/forked_child.h"
#include "tests/zendra/e2e_support/zendra_test_env.h"
#include "zendra/core/config.h"
#include "zendra/core/log_impl.h"
#include "zendra/core/request_failure.h"
#include "zendra/core/zendra_result_code.h"
#include "zendra/deps_impl/zd_tavo_factory_impl.h"
#include "zendra/zendra_mgr/zendra_manager.h"

namespace {

using zendra_test::LocalServer;
using zendra_test::LogCapture;
using zendra_test::Recorder;
using zendra_test::RecordingListener;
using zendra_test::TempDir;

// Request outcomes as "<code>:<key>=<value>,...".
class Results {
 public:
  zendra::IZendraService::RequestCallback Callback() {
    return [this](int32_t code, int32_t, std::vector<std::shared_ptr<zendra::ZendraData>> values) {
      std::string text = std::to_string(code) + ":";
      for (const auto& value : values) text += value->key + "=" + value->config_value + ",";
      recorder_.Add(text);
    };
  }
  // The next outcome, or "timeout".
  std::string Next() {
    if (!recorder_.WaitForCount(++taken_)) return "timeout";
    return recorder_.Events()[taken_ - 1];
  }
  size_t Count() const { return recorder_.Count(); }

 private:
  Recorder recorder_;
  size_t taken_ = 0;
};

Json::Value Props(const std::string& key, const std::string& value) {
  Json::Value props(Json::objectValue);
  props[key] = value;
  return props;
}

// Runs `body` in a forked child; -1 when it crashed or did not end in time.
int InChild(const std::function<int()>& body) {
  return platform_test::runInForkedChild(
      body, std::chrono::duration_cast<std::chrono::milliseconds>(zendra_test::kWait));
}

class ZendraServiceTest : public ::testing::Test {
 protected:
  // Stores stay open until the process ends, so every test has its own space.
  void SetUp() override {
    app_ = std::string("svc_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    server_.Apply(zendra_test::Update(
        app_, 10001, "", {zendra_test::Entry("a", "1"), zendra_test::Entry("b", "2")}));
  }

  std::shared_ptr<zendra::ZendraService> Start(const zendra::ZendraConfig& config) {
    auto service = std::make_shared<zendra::ZendraService>();
    zendra::DependencyInjector injector;
    injector.log = log_.log();
    EXPECT_TRUE(service->Init(dir_.path() + "/db", config, injector));
    return service;
  }

  bool WaitForLog(const std::string& text, int count) {
    const auto deadline = std::chrono::steady_clock::now() + zendra_test::kWait;
    while (log_.Count(text) < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Waits until `done` holds for the pulls the server has seen.
  bool WaitForPulls(const std::function<bool(const std::vector<Json::Value>&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + zendra_test::kWait;
    while (!done(server_.Pulls())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  std::string app_;
  TempDir dir_;
  LogCapture log_;
  LocalServer server_{dir_.path() + "/server"};
};

TEST_F(ZendraServiceTest, InitForcesTheVersionMasksTheKeyAndRunsTheStartupPull) {
  zendra::ZendraConfig config = zendra_test::MakeConfig(app_);
  config.sdk_version = "9.9";
  config.startup_flags = 1;
  config.custom_properties = {{"c", "init"}, {"blank", ""}};
  auto service = Start(config);
  EXPECT_EQ(service->GetSDKVersion(), "0.1.19");
  ASSERT_TRUE(log_.WaitFor("Current cache data total[2]"));

  const auto pulls = server_.Pulls();
  ASSERT_EQ(pulls.size(), 1u);
  EXPECT_EQ(pulls[0]["pullType"].asInt(), 4);
  EXPECT_EQ(pulls[0]["pullParams"]["properties"]["sdkVersion"].asString(), "0.1.19");
  EXPECT_EQ(pulls[0]["pullParams"]["customProperties"], Props("c", "init"));
  EXPECT_EQ(service->SyncGetZendraDataByKey("a")->config_value, "1");
  // A second Init answers from the running client and starts nothing new.
  EXPECT_TRUE(service->Init(dir_.path() + "/db", config, {}));
  EXPECT_TRUE(log_.Contains("Already inited"));
  EXPECT_EQ(service->SyncGetZendraDataByKey("a")->config_value, "1");

  EXPECT_TRUE(log_.Contains("app_key=test****,system_id=10001,app_id=" + app_ + ","));
  EXPECT_TRUE(log_.Contains("configType=1, tab_sdk_version="));
  EXPECT_TRUE(log_.Contains("ZendraService init success"));
  for (const auto& line : log_.Lines()) {
    EXPECT_EQ(line.find(zendra_test::kAppKey), std::string::npos) << line;
  }
}

TEST_F(ZendraServiceTest, ListenersHearEachRegistrationAndResultsCarryTheValues) {
  auto service = Start(zendra_test::MakeConfig(app_));
  auto twice = std::make_shared<RecordingListener>();
  // Queries from inside a notification must not wait on the client's locks.
  size_t seen_inside = 0;
  auto once = std::make_shared<RecordingListener>(
      [&service, &seen_inside] { seen_inside = service->SyncGetZendraAllDataMap().size(); });
  service->AddDataChangeListener(twice);
  service->AddDataChangeListener(twice);
  service->AddDataChangeListener(once);
  service->AddDataChangeListener(nullptr);

  Results results;
  EXPECT_TRUE(service->RequestFullRemoteData({}, results.Callback()));
  EXPECT_EQ(results.Next(), "0:a=1,b=2,");
  auto events = twice->recorder().Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "add:a=1"), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "add:b=2"), 2);
  EXPECT_EQ(once->recorder().Events(),
            (std::vector<std::string>{"add:a=1", "add:b=2", once->recorder().Events().back()}));
  EXPECT_EQ(seen_inside, 2u);

  // One removal drops both registrations.
  service->RemoveDataChangeListener(twice);
  const size_t heard = twice->recorder().Count();
  server_.Apply(zendra_test::Update(app_, 10001, "", {zendra_test::Entry("a", "3")}, {"b"}));
  EXPECT_TRUE(service->RequestFullRemoteData({}, results.Callback()));
  EXPECT_EQ(results.Next(), "0:a=3,");
  EXPECT_EQ(twice->recorder().Count(), heard);
  events = once->recorder().Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "change:a=1>3"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "delete:b"), events.end());

  // A refused request ends once, at once, with its failure.
  EXPECT_TRUE(service->RequestRemoteDataByKeys({}, {}, results.Callback()));
  EXPECT_TRUE(log_.Contains("RequestRemoteDataByKeys fail"));
  EXPECT_EQ(results.Count(), 3u) << "called back before the call returned";
  EXPECT_EQ(results.Next(), "201:");
  EXPECT_TRUE(service->RequestSingleRemoteDataByKey("a", {}, results.Callback()));
  EXPECT_EQ(results.Next(), "0:a=3,");
  EXPECT_EQ(results.Count(), 4u);
}

TEST_F(ZendraServiceTest, ServerFailuresReachTheCallbackOnceWithTheirCode) {
  auto service = Start(zendra_test::MakeConfig(app_));
  Results results;
  struct Case {
    vantry_config_server::Faults fault;
    const char* expected;
  };
  std::vector<Case> cases(3);
  cases[0].fault.http_status = 500;
  cases[0].expected = "200:";
  cases[1].fault.ret_code = 5;
  cases[1].expected = "200:";
  cases[2].fault.body = "garbage";
  cases[2].expected = "202:";
  for (auto& item : cases) {
    item.fault.count = 1;
    server_.SetFaults(item.fault);
    EXPECT_TRUE(service->RequestFullRemoteData({}, results.Callback()));
    EXPECT_EQ(results.Next(), item.expected);
  }
  EXPECT_TRUE(service->SyncGetZendraAllDataMap().empty()) << "failed pulls change nothing";
  EXPECT_EQ(results.Count(), cases.size());
}

TEST_F(ZendraServiceTest, PeriodicRefreshSendsTheLastApplicationProperties) {
  zendra::ZendraConfig config = zendra_test::MakeConfig(app_);
  config.startup_flags = 3;
  config.update_interval = 1;
  config.custom_properties = {{"c", "init"}};
  auto service = Start(config);

  // The start-up pull stored its properties for the periodic ones.
  ASSERT_TRUE(
      WaitForPulls([](const std::vector<Json::Value>& pulls) { return pulls.size() >= 2; }));
  ASSERT_TRUE(log_.WaitFor("schedule pull timestamp:"));
  EXPECT_EQ(server_.Pulls()[1]["pullParams"]["customProperties"], Props("c", "init"));

  Results results;
  service->RequestFullRemoteData({{"k", "v"}}, results.Callback());
  EXPECT_EQ(results.Next().substr(0, 2), "0:");
  // Only a periodic pull can follow the application's one with its properties.
  const size_t first_with_k = server_.Pulls().size();
  EXPECT_TRUE(WaitForPulls([&](const std::vector<Json::Value>& pulls) {
    return pulls.size() >= first_with_k + 2 &&
           pulls.back()["pullParams"]["customProperties"] == Props("k", "v") &&
           pulls[pulls.size() - 2]["pullParams"]["customProperties"] == Props("k", "v");
  }));
}

TEST_F(ZendraServiceTest, RestartsStopsAndDestroyNeverHang) {
  zendra::ZendraConfig config = zendra_test::MakeConfig(app_);
  config.startup_flags = 2;
  config.update_interval = 1;
  auto service = Start(config);
  ASSERT_TRUE(WaitForPulls([](const std::vector<Json::Value>& pulls) { return !pulls.empty(); }));
  // Restart while a refresh may be pulling.
  for (int32_t seconds : {1, 3600, 1, 3600, 1}) service->SetUpdateInterval(seconds);

  for (int32_t seconds : {0, -5}) {
    service->SetUpdateInterval(seconds);
    EXPECT_TRUE(log_.Contains("update interval " + std::to_string(seconds) + " ignored"));
  }
  // Everything queued before has ended once this answer is in.
  Results results;
  service->RequestFullRemoteData({}, results.Callback());
  EXPECT_EQ(results.Next().substr(0, 2), "0:");
  const size_t settled = server_.Pulls().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(server_.Pulls().size(), settled) << "a stopped refresh must not pull";

  service->SetUpdateInterval(3600);
  const auto start = std::chrono::steady_clock::now();
  service->Destroy();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60))
      << "Destroy has to end the refresh thread's wait";
  EXPECT_EQ(service->SyncGetZendraDataByKey("a"), nullptr);
  EXPECT_TRUE(service->RequestFullRemoteData({}, results.Callback()));
  EXPECT_EQ(results.Next(), "105:") << "a request after Destroy still ends once";
  EXPECT_FALSE(service->SwitchUserId("x", [](int32_t) { ADD_FAILURE(); }));
}

TEST_F(ZendraServiceTest, EveryKindOfRequestMadeAfterDestroyEndsWith105AndTheStoppedCause) {
  auto service = Start(zendra_test::MakeConfig(app_));
  service->Destroy();
  std::vector<std::string> ended;
  const auto callback = [&ended](int32_t code, int32_t,
                                 std::vector<std::shared_ptr<zendra::ZendraData>>) {
    ended.push_back(std::to_string(code) + ":" +
                    zendra::FailureKindName(zendra::CurrentRequestFailure().kind));
  };
  EXPECT_TRUE(service->RequestFullRemoteData({}, callback));
  EXPECT_TRUE(service->RequestBatchRemoteDataByScenes({7}, {}, callback));
  EXPECT_TRUE(service->RequestRemoteDataByKeys({"a"}, {}, callback));
  EXPECT_EQ(ended, std::vector<std::string>(3, "105:stopped"));
}

// Nested thousands deep: the JSON reader refuses it by throwing.
std::string Deep() {
  return std::string(5000, '[') + std::string(5000, ']');
}

TEST_F(ZendraServiceTest, ADeeplyNestedValueInAnAnswerIsSkippedAndTheRestLoads) {
  Json::Value deep(Json::objectValue);
  deep["key"] = "deep";
  deep["value"] = Deep();  // the value document itself
  server_.Apply(zendra_test::Update(app_, 10001, "", {deep, zendra_test::Entry("c", "3")}));
  auto service = Start(zendra_test::MakeConfig(app_));
  Results results;
  EXPECT_TRUE(service->RequestFullRemoteData({}, results.Callback()));
  EXPECT_EQ(results.Next(), "0:a=1,b=2,c=3,");
  EXPECT_EQ(service->SyncGetZendraDataByKey("deep"), nullptr);
  EXPECT_EQ(service->SyncGetZendraAllDataMap().size(), 3u);
  EXPECT_TRUE(log_.Contains("value_json to json fail"));
}

TEST_F(ZendraServiceTest, TamperedStoredRecordsAreSkippedAtAnOfflineInit) {
  server_.Stop();
  auto factory = ZDTavoFactoryImpl::sharedInstance();
  factory->initializeKVStorage(dir_.path() + "/db");
  auto store = factory->createKVStorageWithName(app_ + "_10001__user-1_release__0");
  ASSERT_NE(store, nullptr);
  zendra::Config good;
  good.key = "a";
  good.op = zendra::Config::kOpUpdate;
  good.value = R"({"config_value":"kept"})";
  ASSERT_TRUE(store->setObject(good, "a"));
  zendra::Config inner = good;
  inner.key = "inner";
  inner.value = Deep();
  ASSERT_TRUE(store->setObject(inner, "inner"));   // a record holding a nested value
  ASSERT_TRUE(store->setString("whole", Deep()));  // a record that is itself nested
  store.reset();

  auto service = Start(zendra_test::MakeConfig(app_));
  ASSERT_NE(service->SyncGetZendraDataByKey("a"), nullptr);
  EXPECT_EQ(service->SyncGetZendraDataByKey("a")->config_value, "kept");
  EXPECT_EQ(service->SyncGetZendraAllDataMap().size(), 1u);
  EXPECT_TRUE(log_.Contains("DecodeZDDataFromJson Fail, key=[inner]"));
  EXPECT_TRUE(log_.Contains("DecodeZDDataFromJson Fail, key=[whole]"));
  EXPECT_TRUE(log_.Contains("is not a JSON object, skipped: parse stopped (nesting limit"));
}

TEST_F(ZendraServiceTest, RequestsOutstandingAtASwitchOrDestroyEndOnceWithTheirCodeAndAreReleased) {
  auto manager = std::make_shared<zendra::ZendraManager>();
  zendra::DependencyInjector injector;
  injector.log = log_.log();
  ASSERT_TRUE(manager->Init(dir_.path() + "/db", zendra_test::MakeConfig(app_), injector));
  Results results;
  vantry_config_server::Faults slow;
  slow.delay_ms = 1500;
  slow.count = 1;

  struct Case {
    const char* name;
    std::function<void()> end;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"user switch",
       [&] { manager->SwitchUserId("user-2", [](int32_t code) { EXPECT_EQ(code, 0); }); }, "103:"},
      {"environment switch",
       [&] { manager->SwitchEnvironment("staging", [](int32_t code) { EXPECT_EQ(code, 0); }); },
       "102:"},
      {"destroy", [&] { manager->Shutdown(); }, "105:"},
  };
  size_t ended = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetFaults(slow);
    const int sent = log_.Count("SendPullRequestTask payload =[");
    manager->RequestFullRemoteData({}, results.Callback());
    // One request on the wire, two waiting behind it.
    ASSERT_TRUE(WaitForLog("SendPullRequestTask payload =[", sent + 1));
    manager->RequestFullRemoteData({}, results.Callback());
    manager->RequestRemoteDataByKeys({"a"}, {}, results.Callback());
    EXPECT_EQ(manager->PendingRequestCount(), 3u);
    c.end();
    // All three ended before the switch or Destroy returned, and let go.
    EXPECT_EQ(results.Count(), ended + 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(results.Next(), c.code);
    ended += 3;
    EXPECT_EQ(manager->PendingRequestCount(), 0u);
  }
  // The pulls on the wire were stopped with them; nothing that came of them
  // ended anything a second time.
  ASSERT_TRUE(platform::waitForTransferThreads(zendra_test::kWait));
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_EQ(results.Count(), ended);
}

// A host frees what its callbacks use once Destroy returns: Destroy waits for
// a result callback still running on another thread, and one that destroys
// its own client from inside does not wait for itself.
TEST_F(ZendraServiceTest, DestroyWaitsForCallbacksRunningOnOtherThreads) {
  auto service = Start(zendra_test::MakeConfig(app_));
  Recorder entered;
  std::atomic<bool> finished{false};
  service->RequestFullRemoteData({}, [&](int32_t, int32_t, auto) {
    entered.Add("entered");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    finished = true;
  });
  ASSERT_TRUE(entered.WaitForCount(1));
  service->Destroy();
  EXPECT_TRUE(finished);

  auto own = Start(zendra_test::MakeConfig(app_));
  Recorder destroyed;
  own->RequestFullRemoteData({}, [&](int32_t, int32_t, auto) {
    own->Destroy();
    destroyed.Add("destroyed");
  });
  EXPECT_TRUE(destroyed.WaitForCount(1));
  own->Destroy();
}

// The host's log is the host's code too: a request thread goes on logging
// after its answer came, and Destroy waits for a line being delivered on
// such a thread; once Destroy has returned the log hears nothing more.
TEST_F(ZendraServiceTest, DestroyWaitsForALogLineOnAnotherThreadAndTheLogHearsNothingAfter) {
  struct Watch {
    std::atomic<bool> returned{false};
    std::atomic<int> late{0};
    Recorder entered;
  };
  auto watch = std::make_shared<Watch>();
  const std::thread::id host = std::this_thread::get_id();
  auto log = std::make_shared<zendra::LogImpl>();
  log->SetLevelLogSink([watch, host](int32_t, const std::string& line) {
    if (watch->returned) watch->late++;
    // The request thread's line after its exchange, before it reports.
    if (std::this_thread::get_id() != host &&
        line.find("send_with_content_provider") != std::string::npos &&
        watch->entered.Count() == 0) {
      watch->entered.Add("entered");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (watch->returned) watch->late++;
  });
  auto service = std::make_shared<zendra::ZendraService>();
  zendra::DependencyInjector injector;
  injector.log = log;
  ASSERT_TRUE(service->Init(dir_.path() + "/db", zendra_test::MakeConfig(app_), injector));
  service->RequestFullRemoteData({}, nullptr);
  ASSERT_TRUE(watch->entered.WaitForCount(1));
  service->Destroy();
  watch->returned = true;
  EXPECT_TRUE(platform::waitForTransferThreads(std::chrono::seconds(30)));
  EXPECT_EQ(watch->late, 0);
}

// A log sink that calls back into the client (a host reading a value as it
// hears of a pull) must not hang it: no line reaches the sink under a lock
// those calls take.
TEST_F(ZendraServiceTest, ALogSinkThatCallsBackIntoTheClientDoesNotHangIt) {
  auto service = std::make_shared<zendra::ZendraService>();
  std::weak_ptr<zendra::ZendraService> weak = service;
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto log = std::make_shared<zendra::LogImpl>();
  log->SetLevelLogSink([weak, calls](int32_t, const std::string&) {
    thread_local bool inside = false;
    auto client = weak.lock();
    if (inside || !client) return;
    inside = true;
    client->SyncGetZendraDataByKey("a");
    client->GetSDKVersion();
    (*calls)++;
    inside = false;
  });
  zendra::DependencyInjector injector;
  injector.log = log;
  ASSERT_TRUE(service->Init(dir_.path() + "/db", zendra_test::MakeConfig(app_), injector));
  Results results;
  EXPECT_TRUE(service->RequestFullRemoteData({}, results.Callback()));
  EXPECT_EQ(results.Next(), "0:a=1,b=2,");
  EXPECT_TRUE(service->RequestRemoteDataByKeys({}, {}, results.Callback()));
  EXPECT_EQ(results.Next(), "201:");
  EXPECT_EQ(service->SyncGetZendraDataByKey("a")->config_value, "1");
  service->Destroy();
  EXPECT_GT(calls->load(), 0);
}

// Lines written under the client's own locks (the lifecycle lock of a
// switch, the request queue's lock) reach the sink after the lock is let go,
// in order and on the writing thread: a sink that answers them with a call
// taking that same lock does not wait on itself.
TEST_F(ZendraServiceTest, ALogSinkThatCallsBackUnderTheClientsOwnLocksDoesNotHangIt) {
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<int32_t> codes;
  };
  auto seen = std::make_shared<Seen>();
  auto service = std::make_shared<zendra::ZendraService>();
  std::weak_ptr<zendra::ZendraService> weak = service;
  auto log = std::make_shared<zendra::LogImpl>();
  // Each answered once: the switch first, then the first request after it.
  log->SetLevelLogSink([weak, seen](int32_t, const std::string& line) {
    auto client = weak.lock();
    if (!client) return;
    const bool switching = line.find("Switch user_id=[u2]\n") != std::string::npos;
    const bool enqueued = line.find("Enqueue request, request queue total[") != std::string::npos;
    {
      std::lock_guard<std::mutex> lock(seen->mutex);
      if (switching && seen->lines.empty()) {
        seen->lines.push_back("switch");
      } else if (enqueued && seen->lines.size() == 1) {
        seen->lines.push_back("enqueue");
      } else {
        return;
      }
    }
    if (switching) {
      client->SwitchEnvironment("env2", [seen](int32_t code) {
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->codes.push_back(code);
      });
    } else {
      client->RequestFullRemoteData({}, nullptr);
    }
  });
  zendra::DependencyInjector injector;
  injector.log = log;
  ASSERT_TRUE(service->Init(dir_.path() + "/db", zendra_test::MakeConfig(app_), injector));

  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread calls([service, done] {
    service->SwitchUserId("u2", nullptr);
    service->RequestFullRemoteData({}, nullptr);
    *done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!*done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!*done) {
    // The calling thread waits on a lock it holds: nothing can end it.
    std::fprintf(stderr, "a call back from the log sink hung the client\n");
    std::_Exit(1);
  }
  calls.join();
  service->Destroy();
  std::lock_guard<std::mutex> lock(seen->mutex);
  EXPECT_EQ(seen->lines, (std::vector<std::string>{"switch", "enqueue"}));
  EXPECT_EQ(seen->codes, std::vector<int32_t>{0});
}

// What a listener hears once the client comes back, in the two cases the
// README describes.
TEST_F(ZendraServiceTest,
       AfterARestartListenersHearWhatChangedOrEverythingWhenTheServerStartsOver) {
  auto keys_only = [](const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) {
      if (event.rfind("biz:", 0) != 0) out.push_back(event);
    }
    return out;
  };
  Results results;
  auto first = Start(zendra_test::MakeConfig(app_));
  first->RequestFullRemoteData({}, results.Callback());
  ASSERT_EQ(results.Next(), "0:a=1,b=2,");
  first->Destroy();

  // While the client is away the server changes a, adds d and drops b.
  server_.Apply(zendra_test::Update(
      app_, 10001, "", {zendra_test::Entry("a", "3"), zendra_test::Entry("d", "5")}, {"b"}));
  auto second = Start(zendra_test::MakeConfig(app_));
  // Init serves what was stored, without events.
  ASSERT_NE(second->SyncGetZendraDataByKey("b"), nullptr);
  auto listener = std::make_shared<RecordingListener>();
  second->AddDataChangeListener(listener);
  second->RequestFullRemoteData({}, results.Callback());
  ASSERT_EQ(results.Next().substr(0, 2), "0:");
  EXPECT_EQ(keys_only(listener->recorder().Events()),
            (std::vector<std::string>{"change:a=1>3", "add:d=5", "delete:b"}));
  second->Destroy();

  // A server that does not know the stored context (it started over) sends
  // everything and the client replaces what it held: a key the answer lacks
  // is deleted, one it held is changed (also to the same value), a new one
  // is added, so a listener that keeps its own copy ends up with the
  // server's.
  LocalServer fresh(dir_.path() + "/fresh");
  fresh.Apply(zendra_test::Update(app_, 10001, "",
                                  {zendra_test::Entry("a", "3"), zendra_test::Entry("c", "4")}));
  auto third = Start(zendra_test::MakeConfig(app_));
  auto heard = std::make_shared<RecordingListener>();
  third->AddDataChangeListener(heard);
  third->RequestFullRemoteData({}, results.Callback());
  ASSERT_EQ(results.Next().substr(0, 2), "0:");
  EXPECT_EQ(keys_only(heard->recorder().Events()),
            (std::vector<std::string>{"delete:d", "change:a=3>3", "add:c=4"}));
  EXPECT_EQ(third->SyncGetZendraDataByKey("d"), nullptr);
  third->Destroy();
}

TEST_F(ZendraServiceTest, AFullPullThatAnswersNothingAtAllIsWarnedAbout) {
  const std::string warning = "Full pull answered no configuration at all";
  Results results;
  // A space the server holds, pulled twice: the second answer brings
  // nothing new, which is not worth a warning.
  auto known = Start(zendra_test::MakeConfig(app_));
  for (int i = 0; i < 2; ++i) {
    known->RequestFullRemoteData({}, results.Callback());
    ASSERT_EQ(results.Next().substr(0, 2), "0:");
  }
  EXPECT_FALSE(log_.Contains(warning));
  known->Destroy();

  // A system id the server has no space for still succeeds, but says so.
  auto unknown = Start(zendra_test::MakeConfig(app_, 10099));
  unknown->RequestFullRemoteData({}, results.Callback());
  EXPECT_EQ(results.Next(), "0:");
  bool warned = false;
  for (const auto& line : log_.Lines()) {
    warned |= line.rfind("[WARN]", 0) == 0 && line.find(warning) != std::string::npos &&
              line.find("system_id=[10099]") != std::string::npos;
  }
  EXPECT_TRUE(warned);
}

// A listener that throws must cost the client nothing: the pull that told it
// still ends, and so do the pulls after it. Both kinds of throw are caught
// and logged.
TEST_F(ZendraServiceTest, DataListenersThatThrowLeaveEveryPullEndingOnce) {
  auto service = Start(zendra_test::MakeConfig(app_));
  auto standard =
      std::make_shared<RecordingListener>([] { throw std::runtime_error("listener broke"); });
  auto odd = std::make_shared<RecordingListener>([] { throw 7; });
  service->AddDataChangeListener(standard);
  service->AddDataChangeListener(odd);

  Results results;
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    const std::string value = "v" + std::to_string(round);
    server_.Apply(zendra_test::Update(app_, 10001, "", {zendra_test::Entry("a", value)}));
    const size_t heard = odd->recorder().Count();
    EXPECT_TRUE(service->RequestFullRemoteData({}, results.Callback()));
    // The first pull may also carry b, when it came before the start-up pull's answer.
    EXPECT_EQ(results.Next().rfind("0:a=" + value + ",", 0), 0u);
    // Each listener is still called, after the other one threw.
    EXPECT_GT(odd->recorder().Count(), heard);
  }
  EXPECT_TRUE(log_.Contains("Host call a listener threw: listener broke"));
  EXPECT_TRUE(log_.Contains("Host call a listener threw: an exception of unknown type"));
  EXPECT_NO_THROW(service->Destroy());
}

// Destroy ends every queued request with 105; a callback that throws then
// must neither leave Destroy nor keep the requests behind it unanswered.
TEST_F(ZendraServiceTest, ResultCallbacksThatThrowOnDestroyLeaveNoRequestUnanswered) {
  auto service = Start(zendra_test::MakeConfig(app_));
  vantry_config_server::Faults slow;
  slow.delay_ms = 1500;
  slow.count = 1;
  server_.SetFaults(slow);
  Recorder ended;
  const int sent = log_.Count("SendPullRequestTask payload =[");
  const auto throwing = [&ended](int32_t code, int32_t, auto&&) {
    ended.Add(std::to_string(code));
    throw std::runtime_error("callback broke");
  };
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(service->RequestFullRemoteData({}, throwing));
    // The first one on the wire, the others queued behind it.
    if (i == 0) {
      ASSERT_TRUE(WaitForLog("SendPullRequestTask payload =[", sent + 1));
    }
  }
  EXPECT_NO_THROW(service->Destroy());
  EXPECT_EQ(ended.Events(), std::vector<std::string>(8, "105"));
  EXPECT_TRUE(log_.Contains("Host call a result callback threw: callback broke"));
  // A request after Destroy ends at once, its throw caught likewise.
  EXPECT_NO_THROW(service->RequestFullRemoteData({}, throwing));
  EXPECT_EQ(ended.Count(), 9u);
}

// A client made before fork() has no threads in the child: there it refuses
// work as a stopped client does, with a line saying why, and its Destroy
// returns without waiting for threads that do not exist there.
TEST_F(ZendraServiceTest, AClientInheritedAcrossForkRefusesInTheChildAndItsDestroyReturns) {
  if (platform_test::underThreadSanitizer()) {
    GTEST_SKIP() << platform_test::kNoForkUnderThreadSanitizer;
  }
  auto service = Start(zendra_test::MakeConfig(app_));
  Results results;
  EXPECT_TRUE(service->RequestFullRemoteData({}, results.Callback()));
  EXPECT_EQ(results.Next().rfind("0:", 0), 0u);
  const int status = InChild([&] {
    int32_t code = -1;
    service->RequestFullRemoteData({}, [&code](int32_t ended, int32_t, auto&&) { code = ended; });
    if (code != zendra::kZendraClientStopped) return 2;
    if (!log_.Contains("the client was created before fork(): refused in the child process")) {
      return 3;
    }
    if (service->SyncGetZendraDataByKey("a")) return 4;
    service->Destroy();
    service.reset();
    return 0;
  });
  EXPECT_EQ(status, 0);
  // The parent's client is untouched.
  EXPECT_TRUE(service->RequestFullRemoteData({}, results.Callback()));
  EXPECT_EQ(results.Next().rfind("0:", 0), 0u);
}

}  // namespace
