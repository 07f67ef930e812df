/*
 * Tests for the refresh manager. Listeners are added once each; `notifyResLoaded` calls
 * `onResFirstLoaded` the first time an id is seen and `onResRefreshed` when a later item differs
 * under `hasChanged`. A table fixes which fields count as a change. An end-to-end test through the
 * local manager shows that loads are tracked only while a listener is registered.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvax/core/local/corvax_res_refresh_manager.h"
#include "tests/corvax/local/corvax_local_test_support.h"

namespace {

using corvax_test::configItem;

// Appends "tag:kind:id:version" to a shared log, so the order of calls across listeners shows. The
// log is not owned and must outlive the listener.
class RecordingListener final : public CorvaxResRefreshListener {
 public:
  explicit RecordingListener(std::string tag, std::vector<std::string>* log)
      : tag_(std::move(tag)), log_(log) {}
  void onResFirstLoaded(const std::string& resId,
                        const std::shared_ptr<CorvaxModel>& model) override {
    log_->push_back(tag_ + ":first:" + resId + ":" + std::to_string(model->version));
  }
  void onResRefreshed(const std::string& resId,
                      const std::shared_ptr<CorvaxModel>& model) override {
    log_->push_back(tag_ + ":refreshed:" + resId + ":" + std::to_string(model->version));
  }

 private:
  std::string tag_;
  std::vector<std::string>* log_;
};

using Log = std::vector<std::string>;

TEST(CorvaxResRefreshManagerTest, AnnouncesFirstLoadsAndChanges) {
  Log log;
  CorvaxResRefreshManager manager;
  auto a = std::make_shared<RecordingListener>("a", &log);
  auto b = std::make_shared<RecordingListener>("b", &log);
  manager.addListener(a);
  manager.addListener(b);
  // The repeated add and the null add must have no effect: each load yields one entry per distinct
  // listener.
  manager.addListener(a);  // once only
  manager.addListener(nullptr);

  manager.notifyResLoaded(configItem("skin", 3));
  // The same item a second time counts as neither a first load nor a change, so nothing more is
  // logged.
  manager.notifyResLoaded(configItem("skin", 3));
  EXPECT_EQ(log, (Log{"a:first:skin:3", "b:first:skin:3"}));

  log.clear();
  // Version 4 is a refresh. The next item keeps version 4 but changes `fileExtra`, which is a
  // refresh again. Each call reaches a, then b, in the order they were added.
  manager.notifyResLoaded(configItem("skin", 4));
  auto extra = configItem("skin", 4);
  extra->fileExtra = "new";
  manager.notifyResLoaded(extra);
  EXPECT_EQ(log, (Log{"a:refreshed:skin:4", "b:refreshed:skin:4", "a:refreshed:skin:4",
                      "b:refreshed:skin:4"}));

  log.clear();
  manager.removeListener(a);
  // Clearing the md5 makes the item invalid, so it is ignored. Font is new, so only b, still
  // registered, hears its first load.
  auto invalid = configItem("skin", 9);
  invalid->md5.clear();
  manager.notifyResLoaded(invalid);
  manager.notifyResLoaded(configItem("font", 1));
  EXPECT_EQ(log, (Log{"b:first:font:1"}));
}

// `hasChanged` must report version, close, fileExtra and both app version bounds, but not a new
// md5 or task id alone.
TEST(CorvaxResRefreshManagerTest, WhatChangesCount) {
  auto base = configItem("skin", 3);
  struct Case {
    const char* name;
    std::function<void(CorvaxConfigItem&)> change;
    bool changed;
  };
  const Case cases[] = {
      {"version", [](CorvaxConfigItem& i) { i.version = 4; }, true},
      {"close", [](CorvaxConfigItem& i) { i.close = 1; }, true},
      {"fileExtra", [](CorvaxConfigItem& i) { i.fileExtra = "x"; }, true},
      {"app_min_ver", [](CorvaxConfigItem& i) { i.app_min_ver = "1.0"; }, true},
      {"app_max_ver", [](CorvaxConfigItem& i) { i.app_max_ver = "9.0"; }, true},
      {"md5 only", [](CorvaxConfigItem& i) { i.md5 = "ffffffffffffffffffffffffffffffff"; }, false},
      {"task only", [](CorvaxConfigItem& i) { i.taskId = "other"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a copy of the same base, so exactly one field differs.
    CorvaxConfigItem other = *base;
    c.change(other);
    EXPECT_EQ(CorvaxResRefreshManager::hasChanged(*base, other), c.changed);
  }
}

// The lookup before any listener exists must leave no trace: the first lookup with a listener is
// still reported as a first load. The repeated lookup is silent, saving version 4 is a refresh,
// and version 5, saved after removal, reaches no one.
TEST(CorvaxResRefreshManagerTest, NothingIsRememberedWithoutListeners) {
  Log log;
  corvax_test::LocalHub h;
  auto manager = h.makeManager();
  manager->saveConfig(h.downloadFile(*manager, "skin", 3, "three"), "", CorvaxLoadMode::Update);
  ASSERT_NE(manager->localResWithId("skin", "", CorvaxLoadMode::Lock, true), nullptr);
  auto listener = std::make_shared<RecordingListener>("l", &log);
  manager->addResRefreshListener(listener);
  manager->localResWithId("skin", "", CorvaxLoadMode::Lock, true);
  manager->localResWithId("skin", "", CorvaxLoadMode::Lock, true);
  manager->saveConfig(h.downloadFile(*manager, "skin", 4, "four"), "", CorvaxLoadMode::Update);
  manager->removeResRefreshListener(listener);
  manager->saveConfig(h.downloadFile(*manager, "skin", 5, "five"), "", CorvaxLoadMode::Update);
  EXPECT_EQ(log, (Log{"l:first:skin:3", "l:refreshed:skin:4"}));
}

}  // namespace
