// Many threads on one client at once; run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/zendra/e2e_support/zendra_test_env.h"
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
  void Done(int id, int32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_.insert(id).second) duplicates_++;
    codes_.insert(code);
    changed_.notify_all();
  }
  bool WaitFor(int id, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ended_.count(id) != 0; });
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
  std::set<int> ended_;
  std::set<int32_t> codes_;
  int duplicates_ = 0;
};

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Apply(zendra_test::Update("stress_app", 10001, "", {zendra_test::Entry("a", "0")}));
  }

  // Round n sets a=n, adds kn and drops the previous round's key.
  void Change(int round) {
    std::vector<std::string> gone;
    if (round > 1) gone.push_back("k" + std::to_string(round - 1));
    server_.Apply(zendra_test::Update("stress_app", 10001, "",
                                      {zendra_test::Entry("a", std::to_string(round)),
                                       zendra_test::Entry("k" + std::to_string(round), "v")},
                                      gone));
  }

  TempDir dir_;
  LogCapture log_;
  LocalServer server_{dir_.path() + "/server"};
};

TEST_F(StressTest, QueriesListenersPullsAndSwitchesRaceCleanly) {
  auto service = std::make_shared<zendra::ZendraService>();
  zendra::DependencyInjector injector;
  injector.log = log_.log();
  log_.log()->SetLogLevel(zendra::kLogError);  // keep the capture small
  ASSERT_TRUE(service->Init(dir_.path() + "/db", zendra_test::MakeConfig("stress_app"), injector));

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        service->SyncGetZendraDataByKey("a");
        service->SyncGetZendraAllDataMap();
        service->GetZendraDataByKey("k1", [](int32_t, std::shared_ptr<zendra::ZendraData>) {});
        std::this_thread::yield();
      }
    });
  }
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
    completions.WaitFor(id, std::chrono::milliseconds(300));
  }
  stop = true;
  for (auto& thread : threads) thread.join();

  // Settled: a last pull goes through and the data is the server's.
  service->SwitchUserId("user-1", [](int32_t) {});
  service->SwitchEnvironment("", [](int32_t) {});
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
  EXPECT_EQ(a->config_value, std::to_string(kPulls));
  EXPECT_GT(switches.load(), 0);
  service->Destroy();
}

struct FlatState {
  ZDServiceHandle service = nullptr;
  std::atomic<int> adds{0};
};

void OnFlatAdd(const char*, ZDData* data, void* user_data) {
  auto* state = static_cast<FlatState*>(user_data);
  state->adds++;
  ZDData_Free(data);
  ZDData_Free(ZDService_SyncGetZendraDataByKey(state->service, "a"));
}

void OnFlatChange(const char*, ZDData* old_data, ZDData* new_data, void* user_data) {
  auto* state = static_cast<FlatState*>(user_data);
  state->adds++;
  ZDData_Free(old_data);
  ZDData_Free(new_data);
  ZDDataMap_Free(ZDService_SyncGetZendraAllDataMap(state->service));
}

void OnFlatResult(int32_t code, int32_t, void* user_data) {
  static_cast<Completions*>(user_data)->Done(0, code);
}

TEST_F(StressTest, FlatListenerRecordsComeAndGoWhileEventsArrive) {
  ZDConfig config;
  ZDConfig_Init(&config);
  config.system_id = 10001;
  config.app_id = "stress_app";
  config.app_key = zendra_test::kAppKey;
  config.user_id = "flat-user";
  FlatState state;
  state.service = ZDService_Create();
  ASSERT_TRUE(ZDService_Init(state.service, (dir_.path() + "/flat").c_str(), &config, nullptr,
                             [](int32_t, const char*, void*) {}));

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
  ZDService_RemoveEventListener(state.service, &steady);
  ZDService_Destroy(state.service);
}

}  // namespace
