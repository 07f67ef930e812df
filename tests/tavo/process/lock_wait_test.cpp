// Waiting for another process's file lock: a stopped holder, and readers
// that cannot count themselves as waiting.
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

class LockWaitTest : public StoreTest {
 protected:
  void TearDown() override {
    Tavo::setLockWaitLimit(Tavo::kDefaultLockWaitLimitMs);
    StoreTest::TearDown();
  }
  std::unique_ptr<Child> helper(const std::string& command, const std::string& id,
                                const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {helperPath(), command, dir_.path(), id};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv);
  }
};

#if !defined(_WIN32)
// A process that took the store's lock and was stopped (a debugger, Ctrl-Z,
// a frozen cgroup) keeps it for as long as it is stopped; every call that
// needs the lock gives up after the limit, names the holder and answers as
// on failure, and the store works again once the holder lets go.
TEST_F(LockWaitTest, AStoppedHolderMakesCallsGiveUpAndNamesIt) {
  Tavo* tavo = open("stopped");
  const std::string id = tavo->tavoID();
  ASSERT_TRUE(tavo->setString("before", "k"));
  Tavo::setLockWaitLimit(300);

  Child holder({helperPath(), "locks", metaPath(id)});
  holder.writeLine("lock exclusive");
  std::string line;
  ASSERT_TRUE(holder.readLine(&line));
  ASSERT_EQ(line, "ok");
  holder.kill(SIGSTOP);

  const std::string named = "held by process " + std::to_string(holder.pid());
  log_.clear();
  EXPECT_FALSE(tavo->setString("after", "k"));
  EXPECT_TRUE(log_.contains("[" + id + "] gave up waiting"))
      << ::testing::PrintToString(log_.lines());
  EXPECT_TRUE(log_.contains(named)) << ::testing::PrintToString(log_.lines());
  tavo->removeValueForKey("k");
  tavo->trim();
  // What this process loaded stays readable without the lock while nothing
  // changed; a load needs it and gives up.
  std::string value;
  EXPECT_TRUE(tavo->getString("k", value));
  EXPECT_EQ(value, "before");
  tavo->clearMemoryCache();
  EXPECT_FALSE(tavo->getString("k", value));
  EXPECT_FALSE(tavo->containsKey("k"));
  EXPECT_TRUE(tavo->allKeys().empty());
  EXPECT_EQ(tavo->getInt32("k", -7), -7);
  std::string why;
  EXPECT_FALSE(Tavo::checkFiles(id, &why));
  EXPECT_NE(why.find(named), std::string::npos) << why;

  // A process starting on the store (as a hub listing its cache) gives up
  // as well instead of hanging.
  setenv("TAVO_TEST_LOCK_WAIT_MS", "300", 1);
  auto starter = helper("get", id, {"k"});
  unsetenv("TAVO_TEST_LOCK_WAIT_MS");
  ASSERT_TRUE(starter->readLine(&line, 60000));
  EXPECT_EQ(line, "<absent>");
  EXPECT_EQ(starter->wait(60000), 0);

  holder.kill(SIGCONT);
  holder.writeLine("unlock exclusive");
  ASSERT_TRUE(holder.readLine(&line));
  ASSERT_EQ(line, "ok");
  EXPECT_TRUE(tavo->getString("k", value));
  EXPECT_EQ(value, "before");
  EXPECT_TRUE(tavo->setString("after", "k"));
  EXPECT_TRUE(tavo->getString("k", value));
  EXPECT_EQ(value, "after");
  EXPECT_TRUE(Tavo::checkFiles(id, nullptr));
}

// A process that may only read the store's files cannot count itself in
// the meta page as waiting, so a writer that keeps the lock never hears of
// it; the writer must still let go often enough for its reads to get in.
TEST_F(LockWaitTest, AReadOnlyReaderGetsInBesideASteadyWriter) {
  Tavo* tavo = open("readonly");
  const std::string id = tavo->tavoID();
  ASSERT_TRUE(tavo->setString("there", "fixed"));
  auto writer = helper("steady", id, {"counter"});
  std::string line;
  ASSERT_TRUE(writer->readLine(&line));
  ASSERT_EQ(line, "writing");
  // Readable for everyone (the reader runs as nobody when this runs as
  // root), writable by no one but the owner.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dataPath(id).c_str(), 0644), 0);
  ASSERT_EQ(chmod(metaPath(id).c_str(), 0444), 0);

  auto reader = helper("readonly-reads", id, {"fixed", "3000"});
  ASSERT_TRUE(reader->readLine(&line, 120000));
  EXPECT_EQ(reader->wait(), 0);
  writer->kill(SIGKILL);
  writer->wait();
  std::istringstream answer(line);
  long found = -1;
  long long longestMs = -1;
  answer >> found >> longestMs;
  EXPECT_GE(found, 20) << line;
  EXPECT_LT(longestMs, 1000) << line;
}
#endif

}  // namespace
}  // namespace tavo_test
