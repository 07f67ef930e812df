/*
 * Checks the public core object end to end against a real store in a temporary folder, with every
 * log line captured so that tests can assert on messages as well as on return values. The fixture
 * points the process-wide store factory at that folder before any core is built, and `Make`
 * assembles a core from a shared test config, the captured log, a real network layer and a chosen
 * factory. Two local factories force store creation to fail: `NullFactory` for every store and
 * `RefusingFactory` for matching ids only. `InitProbe` records the codes that local-data init
 * listeners receive.
 */
#include "zendra/core/zendra.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/zendra/e2e_support/zendra_test_env.h"
#include "zendra/deps_impl/network_impl.h"
#include "zendra/deps_impl/zd_tavo_factory_impl.h"

namespace {

using zendra_test::LogCapture;
using zendra_test::TempDir;

// Factory that never yields a store, so the core's `Init` fails at storage creation;
// `initializeKVStorage` does nothing because there is nothing to prepare.
class NullFactory final : public ZOLTKVStorageFactoryProtocol {
 public:
  std::shared_ptr<ZOLTKVStorageProtocol> createKVStorageWithName(std::string) override {
    return nullptr;
  }
  void initializeKVStorage(std::string) override {}
};

// The process-wide factory, except that a store whose id holds `refused`
// cannot be opened.
class RefusingFactory final : public ZOLTKVStorageFactoryProtocol {
 public:
  // Matching is by substring of the storage id; for example, switching to user `nostore` builds an
  // id such as `core_app_10001__nostore_release__0`, which holds `_nostore_` and is refused, while
  // `user-1` passes through to the shared factory.
  explicit RefusingFactory(std::string refused) : refused_(std::move(refused)) {}
  std::shared_ptr<ZOLTKVStorageProtocol> createKVStorageWithName(std::string name) override {
    if (name.find(refused_) != std::string::npos) return nullptr;
    return ZDTavoFactoryImpl::sharedInstance()->createKVStorageWithName(std::move(name));
  }
  // Left empty because the fixture's `SetUp` has already pointed the shared factory at the test
  // folder.
  void initializeKVStorage(std::string) override {}

 private:
  std::string refused_;
};

class InitProbe : public zendra::ILocalDataInitListener {
 public:
  void OnLocalDataInitComplete(int32_t code) override { codes.push_back(code); }
  std::vector<int32_t> codes;
};

class ZendraCoreTest : public ::testing::Test {
 protected:
  // The log is installed first so that lines written during store setup are captured; the shared
  // factory must have its root folder before any core asks it for a store.
  void SetUp() override {
    log_.Install();
    ZDTavoFactoryImpl::sharedInstance()->initializeKVStorage(dir_.path());
  }

  // Cast to the concrete `Zendra` to reach `last_error_code` and `Destroy`, which tests use
  // directly.
  std::shared_ptr<zendra::Zendra> Make(
      std::shared_ptr<ZOLTKVStorageFactoryProtocol> factory = ZDTavoFactoryImpl::sharedInstance()) {
    zendra::ZendraConfig config = zendra_test::MakeConfig("core_app", 0);
    zendra::DependencyInjector injector;
    injector.log = log_.log();
    injector.network = std::make_shared<zendra::NetworkImpl>();
    injector.kv_storage_factory = std::move(factory);
    return std::static_pointer_cast<zendra::Zendra>(zendra::CreateZendra(config, injector));
  }

  TempDir dir_;
  LogCapture log_;
};

// The config passes system id 0, yet the expected id holds 10001; the empty environment leaves a
// double underscore between `10001` and the user `user-1`.
TEST_F(ZendraCoreTest, InitTwiceAnswersAlreadyInitedAndDefaultsTheSystemId) {
  auto core = Make();
  ASSERT_TRUE(core->Init());
  EXPECT_TRUE(core->Init());
  EXPECT_TRUE(log_.Contains("Already inited"));
  EXPECT_EQ(core->GenerateStorageId(), "core_app_10001__user-1_release__0");
  EXPECT_TRUE(log_.Contains("GenerateStorageId=[core_app_10001__user-1_release__0]"));
}

// With no store, init fails with `kCodeStorageFail`, which is logged as 301.
TEST_F(ZendraCoreTest, AStorageThatCannotBeCreatedFailsInitWith301) {
  auto core = Make(std::make_shared<NullFactory>());
  EXPECT_FALSE(core->Init());
  EXPECT_EQ(core->last_error_code(), zendra::Zendra::kCodeStorageFail);
  EXPECT_TRUE(log_.Contains("CreateStorage fail"));
  EXPECT_TRUE(log_.Contains("InitDataManager fail"));
  EXPECT_TRUE(log_.Contains("Init fail, error_code=[301]"));
  // Nothing is open, so listener calls and queries are ignored safely.
  auto probe = std::make_shared<InitProbe>();
  // Added and removed right away, so no init code is reported because no store was loaded.
  core->AddLocalDataInitListener(probe);
  core->RemoveLocalDataInitListener(probe);
  EXPECT_TRUE(probe->codes.empty());
  EXPECT_EQ(core->SyncGetZendraDataByKey("k"), nullptr);
}

TEST_F(ZendraCoreTest, QueriesAndRefusedRequestsReportAsDescribed) {
  auto core = Make();
  ASSERT_TRUE(core->Init());
  int32_t code = -1;
  // A key with no data makes the call return false and still run the callback, with code 104 and a
  // null value.
  EXPECT_FALSE(core->GetZendraDataByKey(
      "missing", [&code](int32_t c, std::shared_ptr<zendra::ZendraData> data) {
        code = c;
        EXPECT_EQ(data, nullptr);
      }));
  EXPECT_EQ(code, 104);
  EXPECT_EQ(core->SyncGetZendraDataByKey(""), nullptr);
  EXPECT_TRUE(log_.Contains("Argument invalid"));

  std::weak_ptr<zendra::IRequestSingleResultListener> none;
  // Both overloads reject an empty key list before the listener is used, so an empty `weak_ptr` is
  // enough here.
  EXPECT_FALSE(core->RequestRemoteDataByKeys({}, {}, none));
  EXPECT_TRUE(log_.Contains("key is empty"));
  EXPECT_FALSE(core->RequestRemoteDataByKeys({}, none));
  EXPECT_TRUE(log_.Contains("keys is empty"));
}

TEST_F(ZendraCoreTest, SwitchingUsersOpensTheirOwnStoresAndReRegistersListeners) {
  auto core = Make();
  ASSERT_TRUE(core->Init());
  auto probe = std::make_shared<InitProbe>();
  core->AddLocalDataInitListener(probe);
  // The store is already loaded, so a listener added now is told at once.
  ASSERT_EQ(probe->codes.size(), 1u);

  std::vector<int32_t> results;
  auto record = [&results](int32_t c) { results.push_back(c); };
  // An empty user id becomes `default_user`, as the logged storage id shows.
  EXPECT_TRUE(core->SwitchUserId("", record));
  EXPECT_TRUE(log_.Contains("GenerateStorageId=[core_app_10001__default_user_release__0]"));
  EXPECT_EQ(probe->codes.size(), 2u) << "the new store reports its load to existing listeners";

  const int rebuilds = log_.Count("GenerateStorageId=");
  // Switching to the current user builds no new storage id, yet it still reports success, logged
  // at WARN level; `rfind(..., 0)` tests that the line starts with the prefix.
  EXPECT_TRUE(core->SwitchUserId("default_user", record));
  EXPECT_EQ(log_.Count("GenerateStorageId="), rebuilds) << "the same user must not rebuild";
  bool warned = false;
  for (const auto& line : log_.Lines()) {
    warned |= line.rfind("[WARN]", 0) == 0 &&
              line.find("Switch user_id=[default_user] success") != std::string::npos;
  }
  EXPECT_TRUE(warned);
  // A new environment fills the empty segment, giving
  // `core_app_10001_staging_default_user_release__0`.
  EXPECT_TRUE(core->SwitchEnvironment("staging", record));
  EXPECT_TRUE(log_.Contains("GenerateStorageId=[core_app_10001_staging_default_user_release__0]"));
  EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0}));
}

// Linux only; the directory iterator holds a descriptor of its own while it runs, but it is
// counted in every call, so differences between counts are unaffected.
size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    count++;
  }
  return count;
}

TEST_F(ZendraCoreTest, StoresOfUsersNoLongerCurrentAreClosed) {
  // Each user has a store of its own; a long-running host that goes through
  // many users must not keep them all open (two descriptors each).
  const size_t before = OpenDescriptors();
  struct rlimit old = {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  // The low limit makes leaks show up as failures: 64 spare descriptors cover about 32 stores at
  // two each, while 250 users left open would need 500.
  low.rlim_cur = std::min<rlim_t>(old.rlim_max, before + 64);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  {
    auto core = Make();
    ASSERT_TRUE(core->Init());
    for (int i = 0; i < 250; i++) {
      int32_t code = -1;
      EXPECT_TRUE(
          core->SwitchUserId("user_" + std::to_string(i), [&code](int32_t c) { code = c; }));
      EXPECT_EQ(code, 0) << "user " << i;
      // Stop after the first failure so that one leak does not produce 250 failed expectations.
      if (code != 0) break;
    }
    EXPECT_LE(OpenDescriptors(), before + 8);
    core->Destroy();
    EXPECT_EQ(OpenDescriptors(), before) << "Destroy left the store open";
  }
  // The old limit is restored only after the block, so the core is destroyed while the low limit
  // is still in force.
  setrlimit(RLIMIT_NOFILE, &old);
}

TEST_F(ZendraCoreTest, ASwitchWhoseStoreCannotBeOpenedReports301) {
  auto core = Make(std::make_shared<RefusingFactory>("_nostore_"));
  ASSERT_TRUE(core->Init());
  std::vector<int32_t> results;
  auto record = [&results](int32_t c) { results.push_back(c); };
  // The switch call itself returns true; the failure reaches the caller only through the callback
  // code, 301.
  EXPECT_TRUE(core->SwitchUserId("nostore", record));
  EXPECT_TRUE(log_.Contains("Switch user_id=[nostore] fail, error_code=[301]"));
  EXPECT_FALSE(log_.Contains("Switch user_id=[nostore] success"));
  // Without a space, requests and queries are refused; the next switch
  // opens one again.
  std::weak_ptr<zendra::IRequestFullResultListener> none;
  // No store is open after the failed switch, so requests are refused until a later switch
  // succeeds.
  EXPECT_FALSE(core->RequestFullRemoteData(none));
  EXPECT_TRUE(core->SwitchUserId("user-1", record));
  EXPECT_TRUE(core->RequestFullRemoteData(none));
  EXPECT_EQ(results, (std::vector<int32_t>{301, 0}));
}

// After `Destroy`, `Init` still returns true, while every other call is refused or returns empty.
TEST_F(ZendraCoreTest, ADestroyedCoreAnswersAlreadyInitedAndNothingElse) {
  auto core = Make();
  ASSERT_TRUE(core->Init());
  core->Destroy();
  EXPECT_TRUE(log_.Contains("Destroy end"));
  EXPECT_TRUE(core->Init());
  EXPECT_EQ(core->SyncGetZendraDataByKey("k"), nullptr);
  EXPECT_FALSE(core->GetZendraAllDataMap([](int32_t, zendra::IZendra::DataMap) {}));
  std::weak_ptr<zendra::IRequestFullResultListener> none;
  EXPECT_FALSE(core->RequestFullRemoteData(none));
  // The callback must not run for a refused switch.
  EXPECT_FALSE(core->SwitchUserId("other", [](int32_t) { ADD_FAILURE() << "no callback"; }));
  core->AddLocalDataInitListener(std::make_shared<InitProbe>());
}

}  // namespace
