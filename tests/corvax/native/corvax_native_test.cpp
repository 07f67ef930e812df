// The flat interface as a C host uses it; the hub runs against the local
// configuration server and a resource server on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "corvax/corvax_center.h"
#include "tests/corvax/native/corvax_native_client.h"
#include "tests/corvax/support/corvax_hub_env.h"

namespace {

using corvax_test::HubEnv;
// Upper bound in seconds for each wait on a load or a pull, so a test fails by timeout instead of
// hanging.
constexpr int kWaitSeconds = 60;

// Must run before anything initialises the flat layer in this process.
TEST(CorvaxNativeBeforeInit, GetAnswersNullAndSaysWhy) {
  native_install_callbacks();
  // Before initCorvaxNative runs, get is expected to return NULL and to log the app id exactly
  // once.
  EXPECT_EQ(native_get("early-app", "key", "test"), nullptr);
  EXPECT_EQ(native_log_count("[CorvaxService_C]Corvax no init return null ptr of:early-app"), 1);
}

class CorvaxNativeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    native_install_callbacks();
    // Resets the minimum-version answer, which is process-wide and would otherwise carry over from
    // an earlier test.
    native_set_min_version(-1);
    // Each test starts from a fresh init with host environment 0 and platform 4, rooted in this
    // test's own HubEnv tree.
    native_init((env_.root() + "/res").c_str(), (env_.root() + "/kv").c_str(), 0, 4);
  }

  CorvaxInstanceHolder* handle() {
    CorvaxInstanceHolder* holder =
        native_get(env_.appId().c_str(), zendra_test::kAppKey, corvax_test::kHubEnv);
    // Kept so TearDown can release it. A test that releases a handle itself removes it from here
    // first so it is not released twice.
    if (holder != nullptr) holders_.push_back(holder);
    return holder;
  }

  void TearDown() override {
    for (CorvaxInstanceHolder* holder : holders_) releaseCorvaxNative(holder);
  }

  HubEnv env_;
  std::vector<CorvaxInstanceHolder*> holders_;
};

TEST_F(CorvaxNativeTest, InitMapsOutOfRangeValuesAndLogsItsSteps) {
  const std::string res = env_.root() + "/res";
  const std::string kv = env_.root() + "/kv";
  // Out-of-range inputs are expected to map to host environment 0 and platform -1, while 2 and 13
  // below are kept unchanged.
  native_init(res.c_str(), kv.c_str(), 7, 20);
  auto param = CorvaxCenter::sharedInstance().param();
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->hostEnvironment, 0);
  EXPECT_EQ(param->platform, -1);
  EXPECT_EQ(param->ondrix, "device-c");
  EXPECT_NE(param->depends.versionControl, nullptr);
  native_init(res.c_str(), kv.c_str(), 2, 13);
  param = CorvaxCenter::sharedInstance().param();
  EXPECT_EQ(param->hostEnvironment, 2);
  EXPECT_EQ(param->platform, 13);
  // Log lines accumulate across the process and SetUp has already initialised once, so these
  // counts check "at least" rather than "exactly".
  EXPECT_GE(native_log_count("[CorvaxService_C]on rc_initCorvax"), 2);
  EXPECT_GE(native_log_count("[CorvaxService_C]Native Init corvax with appVersion:1.0.0|ONDRIX:"
                             "device-c|deviceType:desktop|systemVersion:10.0"),
            2);
  EXPECT_GE(native_log_count("[CorvaxService_C]init Corvax SDK finished"), 2);
}

TEST_F(CorvaxNativeTest, LoadThenQueryCheckStatusAndDelete) {
  env_.publish({env_.zipItem("zipres", 1, {{"a.txt", "alpha"}, {"b/c.txt", "gamma"}})});
  CorvaxInstanceHolder* first = handle();
  // Two handles to one hub: the load goes through the first and the query through the second,
  // which shows they share state.
  CorvaxInstanceHolder* second = handle();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  NativeLoad load;
  native_start_load(NATIVE_LOAD, first, "zipres", &load);
  ASSERT_TRUE(native_wait_load(&load, kWaitSeconds));
  EXPECT_TRUE(load.success);
  EXPECT_FALSE(load.hasError);
  EXPECT_EQ(load.model.errorCode, 0);
  EXPECT_EQ(load.model.version, 1);
  EXPECT_TRUE(std::filesystem::is_directory(load.model.localPath)) << load.model.localPath;
  EXPECT_GT(load.progressCalls, 0);
  EXPECT_FLOAT_EQ(load.lastProgress, 1.0F);
  EXPECT_EQ(native_log_count("[Corvax_C]loadWithIdNative:zipres"), 1);
  EXPECT_EQ(native_log_count("[Corvax_C]Corvax load on complete with result:1"), 1);

  NativeModel found;
  native_query(second, "zipres", false, true, &found);
  EXPECT_EQ(found.errorCode, 0);
  EXPECT_STREQ(found.id, "zipres");
  EXPECT_EQ(found.innerCount, 2);
  // The local path is expected to be the home directory followed by the relative path, with no
  // separator added.
  EXPECT_EQ(std::string(found.homeDirectory) + found.relativeLocalPath, found.localPath);
  EXPECT_EQ(native_log_count("[Corvax_C]resWithIdNative:zipres needValidate:1"), 1);
  EXPECT_TRUE(native_query_and_check(first, "zipres"));
  EXPECT_EQ(getStatusNative(first, "zipres"), CorvaxNativeStatusLatest);
  // The host hears the first hand-out once, though it holds two handles.
  EXPECT_EQ(native_first_loaded_count("zipres"), 1);

  EXPECT_EQ(deleteResNative(first, "zipres"), 0);
  EXPECT_EQ(getStatusNative(first, "zipres"), CorvaxNativeStatusNotDownloaded);
  NativeModel gone;
  // After deletion, the latest query yields a record that carries only the not-exist code and
  // message.
  native_query(first, "zipres", true, false, &gone);
  EXPECT_EQ(gone.errorCode, CORVAX_NATIVE_ERROR_NOT_EXIST);
  EXPECT_STREQ(gone.errorMessage, "Res not exist");
  EXPECT_TRUE(gone.allOtherFieldsEmpty);
  // An id that was never configured has unknown status, not "not downloaded".
  EXPECT_EQ(getStatusNative(first, "never-configured"), CorvaxNativeStatusUnknown);
  EXPECT_EQ(deleteAllNative(first), 0);
  EXPECT_EQ(native_log_count("[Corvax_C]do DeleteAllNative"), 1);
}

TEST_F(CorvaxNativeTest, AFailedLoadHandsTheErrorAndTheNoModelRecord) {
  CorvaxInstanceHolder* hub = handle();
  ASSERT_NE(hub, nullptr);
  // Only "present" is published, so loading "ghost" gets an empty configuration answer. The
  // completion carries both that error and a no-model record.
  env_.publish({env_.fileItem("present", 1, "x")});
  NativeLoad load;
  native_start_load(NATIVE_LOAD_LATEST, hub, "ghost", &load);
  ASSERT_TRUE(native_wait_load(&load, kWaitSeconds));
  EXPECT_FALSE(load.success);
  ASSERT_TRUE(load.hasError);
  EXPECT_EQ(load.errorCode, CORVAX_ERROR_EMPTY_ANSWER);
  EXPECT_STREQ(load.errorDomain, CORVAX_ERROR_DOMAIN);
  EXPECT_STREQ(corvaxErrorCodeNameNative(load.errorDomain, load.errorCode), "empty configuration");
  EXPECT_STRNE(load.errorText, "");
  EXPECT_EQ(load.model.errorCode, CORVAX_NATIVE_ERROR_NO_MODEL);
  EXPECT_STREQ(load.model.errorMessage,
               "Corvax CorvaxModel is null, Res not available. Pls check Corvax res config.");
  EXPECT_TRUE(load.model.allOtherFieldsEmpty);
  EXPECT_EQ(load.calls, 1);
}

TEST_F(CorvaxNativeTest, UnusableHandlesAreNeverUsed) {
  // Made before the release, so it cannot take the released handle's address.
  CorvaxInstanceHolder* empty = native_get(env_.appId().c_str(), zendra_test::kAppKey, "");
  ASSERT_NE(empty, nullptr);
  holders_.push_back(empty);
  CorvaxInstanceHolder* released = handle();
  ASSERT_NE(released, nullptr);
  holders_.pop_back();
  releaseCorvaxNative(released);

  struct Case {
    CorvaxInstanceHolder* handle;
    const char* text;
  };
  // Covers three unusable handles: NULL, released, and one whose empty env gave no hub. Each is
  // expected to report its own message.
  for (const Case& c : {Case{nullptr, "resWithId error instance is NULL"},
                        Case{released, "resWithId error instance is released"},
                        Case{empty, "resWithId error instance corvaxPtr ois nullptr"}}) {
    SCOPED_TRACE(c.text);
    NativeModel model;
    native_query(c.handle, "r", false, false, &model);
    EXPECT_EQ(model.errorCode, CORVAX_NATIVE_ERROR_INSTANCE);
    EXPECT_STREQ(model.errorMessage, c.text);
    EXPECT_TRUE(model.allOtherFieldsEmpty);

    NativeLoad load;
    native_start_load(NATIVE_LOAD, c.handle, "r", &load);
    EXPECT_EQ(load.calls, 1);  // at once, on this thread
    EXPECT_FALSE(load.success);
    EXPECT_EQ(load.errorCode, CORVAX_NATIVE_ERROR_INSTANCE);
    EXPECT_EQ(load.model.errorCode, CORVAX_NATIVE_ERROR_INSTANCE);

    const char* ids[] = {"r"};
    NativeBatch batch;
    native_batch(NATIVE_BATCH_IDS, c.handle, ids, 1, nullptr, &batch);
    EXPECT_EQ(batch.calls, 1);
    ASSERT_EQ(batch.errorCount, 1);
    // The instance error is keyed by an empty string, not by the requested id.
    EXPECT_STREQ(batch.errorKeys[0], "");
    EXPECT_EQ(batch.errorCodes[0], CORVAX_NATIVE_ERROR_INSTANCE);
    EXPECT_EQ(batch.modelCount, 0);

    // Status, cancel, delete and the validity check are each expected to return their neutral
    // value for an unusable handle.
    EXPECT_EQ(getStatusNative(c.handle, "r"), CorvaxNativeStatusUnknown);
    EXPECT_FALSE(cancelDownloadWithIdNative(c.handle, "r"));
    EXPECT_EQ(deleteResNative(c.handle, "r"), 0);
    EXPECT_FALSE(native_query_and_check(c.handle, "r"));
  }
  // Releasing NULL is expected only to log that the handle is null.
  releaseCorvaxNative(nullptr);
  EXPECT_EQ(native_log_count("[CorvaxService_C]handle is null"), 1);
}

TEST_F(CorvaxNativeTest, BatchAndSceneLoadsReportEveryResource) {
  // Published with 7, which the scene load below asks for as "7".
  env_.publish({env_.fileItem("one", 1, "first"), env_.fileItem("two", 2, "second")}, 7);
  CorvaxInstanceHolder* hub = handle();
  ASSERT_NE(hub, nullptr);

  // The duplicate "one" collapses: the models hold one and two, the errors hold ghost, and the
  // last progress total is the 3 distinct ids.
  const char* ids[] = {"one", "two", "one", "ghost"};
  NativeBatch batch;
  native_batch(NATIVE_BATCH_LATEST_IDS, hub, ids, 4, nullptr, &batch);
  EXPECT_EQ(batch.calls, 1);
  EXPECT_FALSE(batch.success);
  ASSERT_EQ(batch.modelCount, 2);
  EXPECT_STREQ(batch.modelKeys[0], "one");
  EXPECT_EQ(batch.modelVersions[1], 2);
  ASSERT_EQ(batch.errorCount, 1);
  EXPECT_STREQ(batch.errorKeys[0], "ghost");
  EXPECT_EQ(batch.lastTotal, 3U);

  NativeBatch scene;
  native_batch(NATIVE_BATCH_SCENE, hub, nullptr, 0, "7", &scene);
  EXPECT_TRUE(scene.success);
  EXPECT_EQ(scene.modelCount, 2);
  EXPECT_EQ(scene.errorCount, 0);

  NativeBatch noScene;
  // An empty scene id is expected to fail with code 1009 under an empty key.
  native_batch(NATIVE_BATCH_LATEST_SCENE, hub, nullptr, 0, "", &noScene);
  EXPECT_EQ(noScene.calls, 1);
  EXPECT_FALSE(noScene.success);
  ASSERT_EQ(noScene.errorCount, 1);
  EXPECT_STREQ(noScene.errorKeys[0], "");
  EXPECT_EQ(noScene.errorCodes[0], 1009);
}

TEST_F(CorvaxNativeTest, TheMinimumVersionDelegateDecidesWhatIsUsable) {
  env_.publish({env_.fileItem("limited", 1, "payload")});
  CorvaxInstanceHolder* hub = handle();
  ASSERT_NE(hub, nullptr);
  NativeLoad load;
  native_start_load(NATIVE_LOAD, hub, "limited", &load);
  ASSERT_TRUE(native_wait_load(&load, kWaitSeconds));
  ASSERT_TRUE(load.success);

  const int asked = native_min_version_asks();
  // 5 is above the published version 1, so the resource counts as unusable and the query reports
  // not-exist. The delegate is asked and sees this test's app id.
  native_set_min_version(5);
  NativeModel refused;
  native_query(hub, "limited", false, true, &refused);
  EXPECT_EQ(refused.errorCode, CORVAX_NATIVE_ERROR_NOT_EXIST);
  EXPECT_GT(native_min_version_asks(), asked);
  EXPECT_EQ(std::string(native_min_version_last_app()), env_.appId());
  native_set_min_version(-1);
  NativeModel allowed;
  native_query(hub, "limited", false, true, &allowed);
  EXPECT_EQ(allowed.errorCode, 0);
}

TEST_F(CorvaxNativeTest, HandlesToOneHubHearEachEventOnce) {
  env_.publish({env_.fileItem("p1", 1, "a"), env_.fileItem("p2", 1, "b")});
  // One answer delayed by 800 ms, so both handles register before the pull ends. If each handle
  // got its own delivery, a second one would show.
  vantry_config_server::Faults slow;
  slow.delay_ms = 800;  // both handles are registered before the first answer
  slow.count = 1;
  env_.config().SetFaults(slow);
  const int before = native_pull_finished_count();
  ASSERT_NE(handle(), nullptr);
  ASSERT_NE(handle(), nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
  // Polls every 20 ms until the first pull completion arrives or the timeout passes.
  while (native_pull_finished_count() < before + 1 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A second delivery would come right after the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(native_pull_finished_count(), before + 1);
  // The 2 entries are p1 and p2.
  EXPECT_EQ(native_pull_finished_entries(), 2);
}

TEST_F(CorvaxNativeTest, ReleaseTakesBackWhatGetAdded) {
  env_.publish({env_.fileItem("f1", 1, "first"), env_.fileItem("f2", 1, "second")});
  // Handles opened and released again leave nothing behind.
  for (int i = 0; i < 2000; ++i) {
    CorvaxInstanceHolder* passing =
        native_get(env_.appId().c_str(), zendra_test::kAppKey, corvax_test::kHubEnv);
    ASSERT_NE(passing, nullptr);
    releaseCorvaxNative(passing);
  }
  CorvaxInstanceHolder* hub = handle();
  ASSERT_NE(hub, nullptr);
  NativeLoad load = {};
  native_start_load(NATIVE_LOAD, hub, "f1", &load);
  ASSERT_TRUE(native_wait_load(&load, kWaitSeconds));
  ASSERT_TRUE(load.success);
  EXPECT_EQ(native_first_loaded_count("f1"), 1);

  // With its last handle gone the hub, still registered, tells the host
  // nothing any more.
  releaseCorvaxNative(hub);
  // Cleared so TearDown does not release hub a second time.
  holders_.clear();
  std::shared_ptr<Corvax> stillRegistered = env_.hub();
  ASSERT_TRUE(stillRegistered);
  auto probe = std::make_shared<corvax_test::LoadProbe>();
  // Loads straight through the hub object, without any handle.
  stillRegistered->loadWithId("f2", probe->progress(), probe->completion());
  ASSERT_TRUE(probe->wait());
  ASSERT_TRUE(probe->success());
  EXPECT_EQ(native_first_loaded_count("f2"), 0);
}

// The handle and counter read by probingLog, which runs on the releasing thread; the counter is
// atomic for that reason.
CorvaxInstanceHolder* g_probedHandle = nullptr;
std::atomic<int> g_probes{0};

// A host log function that asks about the handle it hears of.
void probingLog(int32_t, const char* message) {
  if (std::strstr(message, "handle is already released") == nullptr) return;
  // Calls back into the flat layer from inside the log function; this would block if the release
  // still held the handles' lock.
  getStatusNative(g_probedHandle, "r");
  g_probes++;
}

// The line of a second release reaches the log function once the handles'
// lock is let go: a log function calling back in does not wait on it.
TEST_F(CorvaxNativeTest, ALogFunctionCallingBackOnASecondReleaseDoesNotHang) {
  CorvaxInstanceHolder* released = handle();
  ASSERT_NE(released, nullptr);
  holders_.pop_back();
  // First release. The second, on another thread below, logs that the handle is already released.
  releaseCorvaxNative(released);
  g_probedHandle = released;
  setCorvaxLogImpl(probingLog);
  std::atomic<bool> done{false};
  std::thread caller([&] {
    releaseCorvaxNative(released);
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls instead of joining, so a hung release is detected within 30 s.
  while (!done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!done) {
    // The caller waits on a lock it holds: nothing can end it.
    std::fprintf(stderr, "a call back from the log function hung the release\n");
    // _Exit ends the process without joining a thread that can never finish.
    std::_Exit(1);
  }
  caller.join();
  // Restores the recording log function so later tests still count lines.
  native_install_callbacks();
  // Exactly one probe, because only the second release logs the already-released line.
  EXPECT_EQ(g_probes.load(), 1);
}

}  // namespace
