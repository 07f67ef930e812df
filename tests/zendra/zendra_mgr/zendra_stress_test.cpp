// Many threads on one client at once; run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/zendra/e2e_support/zendra_test_env.h"
#include "zendra/core/zendra_result_code.h"
#include "zendra/zendra_mgr/zd_service.h"
#include "zendra/zendra_mgr/zendra_service.h"

namespace {

using zendra_test::LocalServer;
using zendra_test::LogCapture;
using zendra_test::RecordingListener;
using zendra_test::TempDir;

constexpr int kPulls = 20;

// Which requests have ended, and how often.
class Completions {
 public:
  // Records that request `id` has ended. A second report for the same id fails the set insert and
  // counts as a duplicate, so ending twice never raises count(). Codes go into a set, so only
  // distinct codes can be checked later; notify_all wakes every waiter, whichever id or count it
  // waits for.
  void Done(int id, int32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_.insert(id).second) duplicates_++;
    codes_.insert(code);
    changed_.notify_all();
  }
  // True once `id` has ended, false after `timeout`. The predicate is checked before waiting, so
  // an id that ended before the call returns at once.
  bool WaitFor(int id, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ended_.count(id) != 0; });
  }
  // Counts distinct ids, so duplicate reports never help a wait reach `count`.
  bool WaitForCount(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ended_.size() >= count; });
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_.size();
  }
  int duplicates() {
    std::lock_guard<std::mutex> lock(mutex_);
    return duplicates_;
  }
  std::set<int32_t> codes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Loop requests use positive ids, callback-made ones their negation and the settling pull 0, so
  // the three kinds never collide in this set.
  std::set<int> ended_;
  std::set<int32_t> codes_;
  int duplicates_ = 0;
};

// Ends the process when a storm does not settle: a deadlock would otherwise
// hang the whole suite instead of failing this test.
class Watchdog {
 public:
  // The thread starts inside the initializer list. It reads mutex_, done_cv_ and done_, which are
  // built before it only because thread_ is declared after them. If `limit` passes without the
  // destructor running, _Exit ends the process without running destructors, so the deadlocked
  // threads cannot hold it up.
  Watchdog(const char* what, std::chrono::seconds limit)
      : thread_([this, what, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: %s has not ended after %lld s: deadlock\n", what,
                         static_cast<long long>(limit.count()));
            std::_Exit(3);
          }
        }) {}
  // done_ is set under the lock but join runs after the lock is released, because the watchdog
  // thread has to take mutex_ again to return from wait_for.
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
      done_cv_.notify_all();
    }
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // Must stay the last member; see the constructor.
  std::thread thread_;
};

using Values = std::vector<std::shared_ptr<zendra::ZendraData>>;

class StressTest : public ::testing::Test {
 protected:
  // Stores stay open until the process ends, so every test has its own space.
  void SetUp() override {
    app_ = std::string("stress_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    server_.Apply(zendra_test::Update(app_, 10001, "", {zendra_test::Entry("a", "0")}));
  }

  // Round n sets a=n, adds kn and drops the previous round's key.
  void Change(int round) {
    std::vector<std::string> gone;
    if (round > 1) gone.push_back("k" + std::to_string(round - 1));
    server_.Apply(zendra_test::Update(app_, 10001, "",
                                      {zendra_test::Entry("a", std::to_string(round)),
                                       zendra_test::Entry("k" + std::to_string(round), "v")},
                                      gone));
  }

  std::shared_ptr<zendra::ZendraService> Start(const std::string& user = "user-1") {
    auto service = std::make_shared<zendra::ZendraService>();
    zendra::DependencyInjector injector;
    injector.log = log_.log();
    // The level is set on the shared capture's log, so it holds for every client the fixture
    // starts.
    log_.log()->SetLogLevel(zendra::kLogError);  // keep the capture small
    zendra::ZendraConfig config = zendra_test::MakeConfig(app_);
    config.user_id = user;
    EXPECT_TRUE(service->Init(dir_.path() + "/db", config, injector));
    return service;
  }

  // A flat-interface client of this test's space; null when Init fails.
  ZDServiceHandle StartFlat() {
    ZDConfig config;
    ZDConfig_Init(&config);
    config.system_id = 10001;
    // Points into app_'s buffer, which the fixture keeps alive for the whole test.
    config.app_id = app_.c_str();
    config.app_key = zendra_test::kAppKey;
    config.user_id = "flat-user";
    ZDServiceHandle service = ZDService_Create();
    // The capture-less lambda turns into a plain function pointer and throws each log line away. A
    // failed Init still owns a handle, which is destroyed before returning null.
    if (ZDService_Init(service, (dir_.path() + "/flat").c_str(), &config, nullptr,
                       [](int32_t, const char*, void*) {})) {
      return service;
    }
    ZDService_Destroy(service);
    return nullptr;
  }

  std::string app_;
  TempDir dir_;
  LogCapture log_;
  LocalServer server_{dir_.path() + "/server"};
};

TEST_F(StressTest, ResultCallbacksThatSwitchRaceSwitchingThreadsWithoutDeadlock) {
  auto service = Start();
  // Declared after `service`, so it is destroyed first: the final Destroy runs under the 150 s
  // limit too.
  const Watchdog watchdog("the switch storm", std::chrono::seconds(150));
  std::atomic<bool> stop{false};
  std::vector<std::thread> switchers;
  for (int i = 0; i < 2; ++i) {
    // Starting n at i makes the two threads ask for different users at the same step.
    switchers.emplace_back([&stop, &service, i] {
      for (int n = i; !stop; ++n) {
        service->SwitchUserId(n % 2 == 0 ? "user-1" : "user-2", [](int32_t) {});
        std::this_thread::yield();
      }
    });
  }
  // Each result switches, queries and pulls again from inside its callback.
  Completions completions;
  std::atomic<int> issued{0};
  // `issued` is counted before the request goes out, so it includes the pulls made inside
  // callbacks. Example: id 3 issues pull -3 from its callback; -3 fails id > 0, so nesting stops
  // at one level.
  std::function<void(int)> pull = [&](int id) {
    issued++;
    service->RequestFullRemoteData({}, [&, id](int32_t code, int32_t, Values) {
      completions.Done(id, code);
      // Switching from inside a result callback while the other threads switch too is the lock
      // ordering this test exercises.
      service->SwitchUserId(id % 2 == 0 ? "user-2" : "user-1", [](int32_t) {});
      service->SyncGetZendraAllDataMap();
      // Callback-made pulls count down from -1, apart from the loop's.
      if (id > 0 && id % 3 == 0 && !stop) pull(-id);
    });
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (int id = 1; std::chrono::steady_clock::now() < end; ++id) {
    pull(id);
    // Every fourth id waits for its own completion, so the loop cannot outrun the client. One that
    // never ends fails the test and stops new requests.
    if (id % 4 == 0 && !completions.WaitFor(id, zendra_test::kWait)) {
      ADD_FAILURE() << "request " << id << " never ended";
      break;
    }
  }
  // Set before the joins. Callbacks check it too, so once the switchers are joined no callback
  // starts a new pull.
  stop = true;
  for (auto& thread : switchers) thread.join();

  // Every request ends exactly once, with its answer or the switch's code.
  EXPECT_TRUE(completions.WaitForCount(issued.load(), zendra_test::kWait));
  // With duplicates checked separately, equality here means every issued request ended.
  EXPECT_EQ(completions.count(), static_cast<size_t>(issued.load()));
  EXPECT_EQ(completions.duplicates(), 0);
  for (int32_t code : completions.codes()) {
    // 0 is an answered pull; 102 and 103 are the codes a switch ends outstanding requests with.
    EXPECT_TRUE(code == 0 || code == 102 || code == 103) << code;
  }
  // More than 20 requests in 4 s shows the loop was not stalled behind the switches.
  EXPECT_GT(issued.load(), 20);
  service->Destroy();
}

TEST_F(StressTest, QueriesDuringSwitchesAnswerFromTheOldOrTheNewUser) {
  auto service = Start();
  // Pulls under both users first, so each one has stored data before the race starts.
  for (const char* user : {"user-1", "user-2"}) {
    service->SwitchUserId(user, [](int32_t) {});
    Completions pulled;
    service->RequestFullRemoteData(
        {}, [&pulled](int32_t code, int32_t, Values) { pulled.Done(1, code); });
    ASSERT_TRUE(pulled.WaitFor(1, zendra_test::kWait));
    ASSERT_EQ(pulled.codes(), std::set<int32_t>{0});
  }
  std::atomic<bool> stop{false};
  std::atomic<int> switches{0};
  std::thread switcher([&] {
    while (!stop) service->SwitchUserId(switches++ % 2 == 0 ? "user-1" : "user-2", [](int32_t) {});
  });
  // Each loop iteration makes two queries and either may add one here.
  int empty = 0;
  int queries = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    queries++;
    if (service->SyncGetZendraDataByKey("a") == nullptr) empty++;
    if (service->SyncGetZendraAllDataMap().empty()) empty++;
  }
  stop = true;
  switcher.join();
  EXPECT_EQ(empty, 0) << "of " << queries << " queries during " << switches.load() << " switches";
  // More than two switches shows the queries really overlapped switching.
  EXPECT_GT(switches.load(), 2);
  service->Destroy();
}

// Passed as user_data. It lives on the test's stack, which outlasts the callback because the test
// waits for it.
struct FlatDestroy {
  ZDServiceHandle service = nullptr;
  Completions* completions = nullptr;
};

TEST_F(StressTest, ACallbackOrListenerMayDestroyItsOwnClient) {
  {
    SCOPED_TRACE("result callback");
    auto service = Start();
    Completions completions;
    // The callback holds its own copy of the shared_ptr, so the object outlives the Destroy called
    // from inside it. The answer was already in, so the code is 0.
    service->RequestFullRemoteData({}, [&completions, service](int32_t code, int32_t, Values) {
      service->Destroy();
      completions.Done(1, code);
    });
    ASSERT_TRUE(completions.WaitFor(1, zendra_test::kWait));
    EXPECT_EQ(completions.codes(), std::set<int32_t>{0});
    EXPECT_EQ(service->SyncGetZendraDataByKey("a"), nullptr);
  }
  {
    SCOPED_TRACE("data listener");
    auto service = Start();
    // Destroy runs during the first notification of the pull, while that pull is still being
    // applied.
    auto listener = std::make_shared<RecordingListener>([&service] { service->Destroy(); });
    service->AddDataChangeListener(listener);
    Completions completions;
    service->RequestFullRemoteData(
        {}, [&completions](int32_t code, int32_t, Values) { completions.Done(1, code); });
    ASSERT_TRUE(completions.WaitFor(1, zendra_test::kWait));
    // The pull was still under way when its client went: it ends as stopped.
    EXPECT_EQ(completions.codes(), std::set<int32_t>{zendra::kZendraClientStopped});
    EXPECT_EQ(listener->recorder().Count(), 1u) << "nothing is heard after Destroy";
  }
  {
    SCOPED_TRACE("flat result callback");
    Completions completions;
    // The handle is never used after the callback destroys it.
    FlatDestroy state{StartFlat(), &completions};
    ASSERT_NE(state.service, nullptr);
    ZDService_RequestFullRemoteData(state.service, "{}", &state,
                                    [](int32_t code, int32_t, void* user_data) {
                                      auto* flat = static_cast<FlatDestroy*>(user_data);
                                      ZDService_Destroy(flat->service);
                                      flat->completions->Done(1, code);
                                    });
    ASSERT_TRUE(completions.WaitFor(1, zendra_test::kWait));
    EXPECT_EQ(completions.codes(), std::set<int32_t>{0});
  }
}

TEST_F(StressTest, QueriesListenersPullsAndSwitchesRaceCleanly) {
  auto service = std::make_shared<zendra::ZendraService>();
  zendra::DependencyInjector injector;
  injector.log = log_.log();
  log_.log()->SetLogLevel(zendra::kLogError);  // keep the capture small
  ASSERT_TRUE(service->Init(dir_.path() + "/db", zendra_test::MakeConfig(app_), injector));

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        service->SyncGetZendraDataByKey("a");
        service->SyncGetZendraAllDataMap();
        // The asynchronous form, with its answer ignored.
        service->GetZendraDataByKey("k1", [](int32_t, std::shared_ptr<zendra::ZendraData>) {});
        std::this_thread::yield();
      }
    });
  }
  // Listeners are added and removed while notifications may be in flight.
  threads.emplace_back([&] {
    while (!stop) {
      // Re-enters the client from inside its own notification.
      auto listener = std::make_shared<RecordingListener>([&] {
        service->SyncGetZendraAllDataMap();
        service->SyncGetZendraDataByKey("a");
      });
      service->AddDataChangeListener(listener);
      std::this_thread::yield();
      service->RemoveDataChangeListener(listener);
    }
  });
  std::atomic<int> switches{0};
  threads.emplace_back([&] {
    while (!stop) {
      const int n = switches++;
      service->SwitchUserId(n % 2 == 0 ? "user-2" : "user-1", [](int32_t) {});
      // Every third step also switches the environment: even n (0, 6, 12...) go to "staging", odd
      // n (3, 9...) to "".
      if (n % 3 == 0) service->SwitchEnvironment(n % 2 == 0 ? "staging" : "", [](int32_t) {});
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // pace, not sync
    }
  });

  // A switch drops queued requests without an answer, so each pull waits a
  // little and moves on; none may end twice.
  Completions completions;
  for (int id = 1; id <= kPulls; ++id) {
    Change(id);
    service->RequestFullRemoteData(
        {}, [&completions, id](int32_t code, int32_t,
                               std::vector<std::shared_ptr<zendra::ZendraData>>) {
          completions.Done(id, code);
        });
    // The result is ignored on purpose; an unanswered pull is allowed here.
    completions.WaitFor(id, std::chrono::milliseconds(300));
  }
  stop = true;
  for (auto& thread : threads) thread.join();

  // Settled: a last pull goes through and the data is the server's.
  service->SwitchUserId("user-1", [](int32_t) {});
  // Returns to the start-up user and environment, so the last pull reads the space that Change
  // filled.
  service->SwitchEnvironment("", [](int32_t) {});
  // Id 0 is free, since loop ids run from 1 to kPulls.
  service->RequestFullRemoteData(
      {}, [&completions](int32_t code, int32_t, std::vector<std::shared_ptr<zendra::ZendraData>>) {
        completions.Done(0, code);
      });
  ASSERT_TRUE(completions.WaitFor(0, zendra_test::kWait));
  EXPECT_EQ(completions.duplicates(), 0);
  for (int32_t code : completions.codes()) {
    EXPECT_TRUE(code == 0 || code == 102 || code == 103) << code;
  }
  auto a = service->SyncGetZendraDataByKey("a");
  ASSERT_NE(a, nullptr);
  // The last Change(kPulls) set a to kPulls, so a fresh pull must show "20".
  EXPECT_EQ(a->config_value, std::to_string(kPulls));
  EXPECT_GT(switches.load(), 0);
  service->Destroy();
}

struct FlatState {
  ZDServiceHandle service = nullptr;
  // Atomic because the steady record and its copies run on event threads.
  std::atomic<int> adds{0};
};

// Frees each ZDData it is handed, then queries the client from inside the notification.
void OnFlatAdd(const char*, ZDData* data, void* user_data) {
  auto* state = static_cast<FlatState*>(user_data);
  state->adds++;
  ZDData_Free(data);
  ZDData_Free(ZDService_SyncGetZendraDataByKey(state->service, "a"));
}

// Changes count toward `adds` as well. Each round changes a and adds one new key, which makes two
// events.
void OnFlatChange(const char*, ZDData* old_data, ZDData* new_data, void* user_data) {
  auto* state = static_cast<FlatState*>(user_data);
  state->adds++;
  ZDData_Free(old_data);
  ZDData_Free(new_data);
  ZDDataMap_Free(ZDService_SyncGetZendraAllDataMap(state->service));
}

// Each round makes a fresh Completions, so the fixed id 0 is enough.
void OnFlatResult(int32_t code, int32_t, void* user_data) {
  static_cast<Completions*>(user_data)->Done(0, code);
}

TEST_F(StressTest, FlatListenerRecordsComeAndGoWhileEventsArrive) {
  FlatState state;
  state.service = StartFlat();
  ASSERT_NE(state.service, nullptr);

  // Value-initialized, so every callback not set below stays null.
  ZDEventListener steady{};
  steady.data_add_user_data = &state;
  steady.data_change_user_data = &state;
  steady.on_data_add = OnFlatAdd;
  steady.on_data_change = OnFlatChange;
  ZDService_AddEventListener(state.service, &steady);

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        // Each record is freed right after its removal: any later call
        // through it would be a use after free.
        auto* record = new ZDEventListener(steady);
        ZDService_AddEventListener(state.service, record);
        std::this_thread::yield();
        ZDService_RemoveEventListener(state.service, record);
        delete record;
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) {
      ZDData_Free(ZDService_SyncGetZendraDataByKey(state.service, "a"));
      ZDDataMap_Free(ZDService_SyncGetZendraAllDataMap(state.service));
      std::this_thread::yield();
    }
  });

  for (int round = 1; round <= kPulls; ++round) {
    Change(round);
    Completions completions;
    ZDService_RequestFullRemoteData(state.service, "{}", &completions, OnFlatResult);
    ASSERT_TRUE(completions.WaitFor(0, zendra_test::kWait));
    EXPECT_EQ(completions.codes(), std::set<int32_t>{0});
  }
  stop = true;
  for (auto& thread : threads) thread.join();
  // The steady record heard each round's change of "a" and its new key.
  EXPECT_GE(state.adds.load(), 2 * kPulls);
  // Removed before Destroy; steady lives on this stack frame.
  ZDService_RemoveEventListener(state.service, &steady);
  ZDService_Destroy(state.service);
}

}  // namespace
