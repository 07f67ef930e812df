// A server that changes a version already on disk (switched off, new extra
// text, new application limits) must reach the stored record, and through it
// every later lookup, in this process and in others sharing the hub.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvax/core/model/corvax_error.h"
#include "corvax/corvax_center.h"
#include "tests/corvax/kv/child_process.h"
#include "tests/corvax/support/corvax_hub_env.h"

namespace {

using corvax_test::HubEnv;
using corvax_test::LoadProbe;

// Every announcement, with the values it carried.
class RecordingListener : public CorvaxResRefreshListener {
 public:
  // One announcement, with its kind ("first" or "refreshed") and the fileExtra and version copied
  // when it arrived, so later changes to the model cannot alter what the test checks.
  struct Notice {
    std::string kind;
    std::string fileExtra;
    int32_t version = 0;
  };
  void onResFirstLoaded(const std::string&, const std::shared_ptr<CorvaxModel>& model) override {
    add("first", model);
  }
  void onResRefreshed(const std::string&, const std::shared_ptr<CorvaxModel>& model) override {
    add("refreshed", model);
  }
  // Returns a copy made under the lock, so the test can read it while hub threads might still add
  // notices.
  std::vector<Notice> notices() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return notices_;
  }

 private:
  // A null model is recorded with an empty fileExtra and version 0 rather than dereferenced.
  void add(const char* kind, const std::shared_ptr<CorvaxModel>& model) {
    std::lock_guard<std::mutex> guard(mutex_);
    notices_.push_back({kind, model ? model->fileExtra : "", model ? model->version : 0});
  }
  mutable std::mutex mutex_;
  std::vector<Notice> notices_;
};

// Blocks until the completion arrives. The probe is returned even when the wait fails, so callers
// still assert on its result.
std::shared_ptr<LoadProbe> loadLatest(Corvax& hub, const std::string& id) {
  auto probe = std::make_shared<LoadProbe>();
  hub.loadLatestWithId(id, probe->progress(), probe->completion());
  EXPECT_TRUE(probe->wait()) << "the load never completed";
  return probe;
}

TEST(CorvaxRefreshE2E, ASameVersionChangeReachesTheRecordWithoutTouchingHandedOutCopies) {
  HubEnv env;
  CorvaxConfigItem v1 = env.fileItem("skin", 1, "skin one");
  v1.fileExtra = "old extra";
  env.publish({v1});
  auto hub = env.hub();
  auto listener = std::make_shared<RecordingListener>();
  hub->addResRefreshListener(listener);

  auto first = loadLatest(*hub, "skin");
  ASSERT_TRUE(first->success());
  // Kept so the test can show that the refresh replaced the stored record instead of changing this
  // copy.
  const CorvaxModelPtr handedOut = first->model();
  ASSERT_TRUE(handedOut);
  ASSERT_EQ(handedOut->fileExtra, "old extra");

  // A copy of v1 keeps the id, version and file the same; only the extra text and the app limits
  // change, so nothing new should be downloaded.
  CorvaxConfigItem changed = v1;
  changed.fileExtra = "new extra";
  changed.app_min_ver = "0.9";
  changed.app_max_ver = "9.0";
  env.publish({changed});
  // The refresh makes the hub take the newly published list, which the next load must reflect.
  ASSERT_TRUE(env.refreshConfigs());
  auto second = loadLatest(*hub, "skin");
  ASSERT_TRUE(second->success());
  ASSERT_TRUE(second->model());
  EXPECT_EQ(second->model()->fileExtra, "new extra");

  EXPECT_EQ(handedOut->fileExtra, "old extra") << "a record already handed out changed";
  // The app limits are CorvaxConfigItem fields, hence the cast; a null result fails the next
  // assertion.
  auto current = std::dynamic_pointer_cast<CorvaxConfigItem>(hub->resWithId("skin"));
  ASSERT_TRUE(current);
  EXPECT_EQ(current->fileExtra, "new extra");
  EXPECT_EQ(current->app_min_ver, "0.9");
  EXPECT_EQ(current->app_max_ver, "9.0");
  // What a host does with its copy stays with the host.
  current->fileExtra = "scribbled";
  // Each resWithId hands out its own record, so writing to the previous one leaves the stored "new
  // extra" untouched.
  EXPECT_EQ(hub->resWithId("skin")->fileExtra, "new extra");
  // One hit in total: the first load fetched the file, and the same-version refresh fetched
  // nothing.
  EXPECT_EQ(env.files().hits("skin_v1.bin"), 1) << "nothing to download for the same version";

  const auto notices = listener->notices();
  // Exactly two notices are expected: the first load and the refresh; the second load adds none.
  ASSERT_EQ(notices.size(), 2U);
  EXPECT_EQ(notices[0].kind, "first");
  EXPECT_EQ(notices[1].kind, "refreshed");
  EXPECT_EQ(notices[1].fileExtra, "new extra");

  // On disk too: a fresh hub reads the refreshed record.
  CorvaxCenter::sharedInstance().destorySDK();
  // After destorySDK, env.hub() builds a new hub that can only know "new extra" from what was
  // written to disk.
  auto fresh = env.hub();
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->resWithId("skin"));
  EXPECT_EQ(fresh->resWithId("skin")->fileExtra, "new extra");
}

TEST(CorvaxRefreshE2E, ASwitchedOffVersionOnDiskIsRefusedAtOnce) {
  HubEnv env;
  const CorvaxConfigItem v1 = env.fileItem("skin", 1, "skin one");
  env.publish({v1});
  auto hub = env.hub();
  auto first = loadLatest(*hub, "skin");
  ASSERT_TRUE(first->success());
  // Per its message, this lookup locks version 1, so the refusal below must hold even for a locked
  // version.
  ASSERT_TRUE(hub->resWithId("skin")) << "locks version 1";
  // The path is kept to show later that the files survive the switch-off and are reused.
  const std::string path = first->model()->getLocalPath();

  CorvaxConfigItem off = v1;
  off.close = 1;
  env.publish({off});
  ASSERT_TRUE(env.refreshConfigs());
  auto refused = loadLatest(*hub, "skin");
  EXPECT_FALSE(refused->success());
  ASSERT_TRUE(refused->error());
  // The refusal uses the local-resource domain with code 1 and carries no model.
  EXPECT_EQ(refused->error()->domain(), kCorvaxLocalResErrorDomain);
  EXPECT_EQ(refused->error()->code(), 1);
  EXPECT_FALSE(refused->model());

  // After the refusal, every lookup agrees that the resource is unavailable, even though it was
  // locked before.
  EXPECT_FALSE(hub->resWithId("skin"));
  EXPECT_FALSE(hub->latestResWithId("skin"));
  EXPECT_EQ(hub->resStatusWithId("skin"), CorvaxLocalResStatus::statusUnavailable);
  EXPECT_TRUE(std::filesystem::exists(path)) << "a switched-off version keeps its files";
  EXPECT_EQ(env.files().hits("skin_v1.bin"), 1);

  // Switched on again, the same files serve at once.
  env.publish({v1});
  ASSERT_TRUE(env.refreshConfigs());
  auto back = loadLatest(*hub, "skin");
  ASSERT_TRUE(back->success());
  ASSERT_TRUE(back->model());
  // Same path and still one hit: served at once from the kept files.
  EXPECT_EQ(back->model()->getLocalPath(), path);
  EXPECT_EQ(env.files().hits("skin_v1.bin"), 1);
}

TEST(CorvaxRefreshE2E, AResourceSwitchedOffBeforeItsFirstLoadIsNotDownloaded) {
  HubEnv env;
  CorvaxConfigItem off = env.fileItem("never", 1, "never fetched");
  off.close = 1;
  env.publish({off});
  auto hub = env.hub();
  auto load = loadLatest(*hub, "never");
  EXPECT_FALSE(load->success());
  ASSERT_TRUE(load->error());
  EXPECT_EQ(load->error()->domain(), kCorvaxLocalResErrorDomain);
  EXPECT_EQ(load->error()->code(), 1);
  // No hit at all: the switch-off is checked before any download starts.
  EXPECT_EQ(env.files().hits("never_v1.bin"), 0);
}

TEST(CorvaxRefreshE2E, ASwitchOffReachesAnotherProcessSharingTheHub) {
  corvax_test::HubEnvOptions options;
  options.multiProcess = true;
  HubEnv env(options);
  const CorvaxConfigItem v1 = env.fileItem("shared", 1, "shared one");
  env.publish({v1});
  auto hub = env.hub();
  ASSERT_TRUE(loadLatest(*hub, "shared")->success());

  // The child runs CORVAX_HUB_CHILD against this environment for "shared" and answers the line
  // commands sent to it.
  corvax_test::ChildProcess child(env.childCommand(CORVAX_HUB_CHILD, "shared"));
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitForLine("ready", std::chrono::seconds(90)));
  child.send("locked");
  // The test waits for this reply before switching off, so the child holds the record first.
  ASSERT_TRUE(child.waitForLine("locked 1", std::chrono::seconds(90)));

  CorvaxConfigItem off = v1;
  off.close = 1;
  env.publish({off});
  ASSERT_TRUE(env.refreshConfigs());
  EXPECT_FALSE(loadLatest(*hub, "shared")->success());

  // Only this process refreshed; the child must give its expected reply to "gone", which its own
  // program defines.
  child.send("gone");
  EXPECT_TRUE(child.waitForLine("gone 3", std::chrono::seconds(90)));
  // The destructor then closes the child's stdin and gives it up to ten seconds to end before
  // killing it.
  child.send("quit");
}

TEST(CorvaxRefreshE2E, IdsThatCannotNameAFileAreRefusedBeforeAnyStep) {
  HubEnv env;
  env.publish({env.fileItem("skin", 1, "skin one")});
  auto hub = env.hub();
  // An empty id, a "..", a slash or a backslash: each must be refused the same way.
  for (const char* bad : {"", "skin..v2", "a/b", "a\\b"}) {
    SCOPED_TRACE(bad);
    auto load = loadLatest(*hub, bad);
    ASSERT_TRUE(load->error());
    EXPECT_EQ(load->error()->domain(), "CorvaxErrorDomain");
    EXPECT_EQ(load->error()->code(), 1009);
    EXPECT_EQ(load->error()->userInfo()["message"], "Invalid res id");
    // No progress value shows that the id was checked before any load step began.
    EXPECT_EQ(load->progressValues().size(), 0U) << "a step ran";

    auto fetch = std::make_shared<LoadProbe>();
    // Fetching the config alone goes through the same check and fails with the same code.
    hub->fetchResConfigWithId(bad, fetch->completion());
    ASSERT_TRUE(fetch->wait());
    ASSERT_TRUE(fetch->error());
    EXPECT_EQ(fetch->error()->code(), 1009);
    EXPECT_FALSE(hub->resWithId(bad));
  }
  // No hit on the valid id's file confirms that no bad id led to a download.
  EXPECT_EQ(env.files().hits("skin_v1.bin"), 0);
}

}  // namespace
