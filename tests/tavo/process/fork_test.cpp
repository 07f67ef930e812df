// fork(): a child shares its parent's open file descriptions, and with them
// the store's file locks. A store the child inherited must refuse work there;
// a store the child opens after the fork is its own and excludes the parent.
#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/platform/support/forked_child.h"
#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

// Runs `body` in a forked child; -1 when it crashed or did not end in time.
int inChild(const std::function<int()>& body) {
  return platform_test::runInForkedChild(
      body, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(180)));
}

std::string key(const char* prefix, int i) {
  return std::string(prefix) + std::to_string(i);
}

using ForkTest = StoreTest;

TEST_F(ForkTest, ParentAndAChildThatOpensAnewWriteOneStoreWithoutLoss) {
  if (platform_test::underThreadSanitizer()) {
    GTEST_SKIP() << platform_test::kNoForkUnderThreadSanitizer;
  }
  // Quiet, so that the fork does not land inside a line being logged (the
  // child would find the log's lock taken by a thread it does not have).
  Tavo::setLogLevel(TavoLogWarning);
  // Open, written and keeping its write lock when the child is made.
  Tavo* parent = open("forked");
  ASSERT_TRUE(parent->setInt32(-1, "before"));
  const std::string id = parent->tavoID();
  constexpr int kKeys = 20000;
  std::thread parentWrites([&] {
    for (int i = 0; i < kKeys; i++) ASSERT_TRUE(parent->setInt32(i, key("p", i)));
  });
  const int status = inChild([&] {
    Tavo* own = Tavo::tavoWithID(id);
    if (own == parent) return 2;  // the parent's store handed out again
    for (int i = 0; i < kKeys; i++) {
      if (!own->setInt32(i, key("c", i))) return 3;
    }
    return 0;
  });
  parentWrites.join();
  ASSERT_EQ(status, 0);

  EXPECT_EQ(parent->count(), static_cast<size_t>(2 * kKeys + 1));
  int found = 0;
  for (int i = 0; i < kKeys; i++) {
    found += parent->getInt32(key("p", i), -1) == i ? 1 : 0;
    found += parent->getInt32(key("c", i), -1) == i ? 1 : 0;
  }
  EXPECT_EQ(found, 2 * kKeys);
  EXPECT_FALSE(log_.contains("m_crcDigest"));
  std::string why;
  EXPECT_TRUE(Tavo::checkFiles(id, &why)) << why;
}

TEST_F(ForkTest, AStoreInheritedFromTheParentRefusesWorkInTheChild) {
  if (platform_test::underThreadSanitizer()) {
    GTEST_SKIP() << platform_test::kNoForkUnderThreadSanitizer;
  }
  Tavo* pinned = open("inherited");
  ASSERT_TRUE(pinned->setString("value", "k"));
  std::shared_ptr<Tavo> shared = Tavo::sharedTavoWithID(uniqueID("inherited_shared"));
  ASSERT_TRUE(shared->setString("value", "k"));
  const std::string id = pinned->tavoID();

  const int status = inChild([&] {
    log_.clear();
    std::string value;
    if (pinned->setString("child", "k2")) return 2;
    if (pinned->getString("k", value)) return 3;
    if (pinned->containsKey("k") || pinned->count() != 0) return 4;
    if (pinned->getInt32("k", 7) != 7) return 5;
    pinned->removeValueForKey("k");
    pinned->clearAll();
    if (log_.count("was opened before fork(): refused in the child process") < 6) return 6;
    // Letting go of an inherited handle frees it without touching its locks.
    shared.reset();
    // Opened anew, the store is the child's, and sees the parent's data.
    Tavo* own = Tavo::tavoWithID(id);
    if (own == pinned || !own->getString("k", value) || value != "value") return 7;
    return own->setString("child", "k3") ? 0 : 8;
  });
  ASSERT_EQ(status, 0);
  // Nothing the child refused reached the files; what it wrote anew did.
  std::string value;
  EXPECT_TRUE(pinned->getString("k", value));
  EXPECT_EQ(value, "value");
  EXPECT_FALSE(pinned->containsKey("k2"));
  EXPECT_TRUE(pinned->getString("k3", value));
  EXPECT_EQ(value, "child");
  EXPECT_TRUE(shared->getString("k", value));
}

}  // namespace
}  // namespace tavo_test
#endif
