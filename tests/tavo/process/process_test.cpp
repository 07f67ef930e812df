// Several real processes on one store: change detection, concurrent writers,
// a writer killed mid-stream, and sizes changed under another process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

class ProcessTest : public StoreTest {
 protected:
  std::unique_ptr<Child> helper(const std::string& command, const std::string& id,
                                const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {helperPath(), command, dir_.path(), id};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv);
  }
  std::string ask(Child* child, const std::string& line) {
    child->writeLine(line);
    std::string answer;
    EXPECT_TRUE(child->readLine(&answer)) << "no answer to " << line;
    return answer;
  }
};

TEST_F(ProcessTest, AppendInOtherProcessIsReadByPartialLoad) {
  Tavo* tavo = open("partial");
  ASSERT_TRUE(tavo->setString("mine", "a"));
  ASSERT_EQ(helper("set", tavo->tavoID(), {"b", "theirs"})->wait(), 0);

  log_.clear();
  std::string value;
  EXPECT_TRUE(tavo->getString("b", value));
  EXPECT_EQ(value, "theirs");
  EXPECT_FALSE(log_.contains("oldSeq"));
  EXPECT_FALSE(log_.contains("loaded ["));  // no full reload
  EXPECT_FALSE(log_.contains("clearMemoryCache"));
  EXPECT_TRUE(tavo->getString("a", value));
  EXPECT_EQ(value, "mine");
  // Our next append lands behind theirs.
  ASSERT_TRUE(tavo->setString("again", "c"));
  auto reader = helper("get", tavo->tavoID(), {"c"});
  std::string line;
  ASSERT_TRUE(reader->readLine(&line));
  EXPECT_EQ(line, "again");
}

TEST_F(ProcessTest, MultiKeyRemovalInOtherProcessForcesFullReload) {
  Tavo* tavo = open("fullreload");
  for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(tavo->setString(key, key));
  const uint32_t sequence = tavo->stat().sequence;
  ASSERT_EQ(helper("rm", tavo->tavoID(), {"a", "b"})->wait(), 0);

  log_.clear();
  EXPECT_EQ(tavo->allKeys(), std::vector<std::string>{"c"});
  EXPECT_TRUE(log_.contains("[" + tavo->tavoID() + "] oldSeq " + std::to_string(sequence) +
                            ", newSeq " + std::to_string(sequence + 1)));
}

TEST_F(ProcessTest, ConcurrentWritersOfDistinctKeysLoseNothing) {
  Tavo* tavo = open("writers");
  ASSERT_TRUE(tavo->setInt32(-1, "parent"));
  constexpr int kWriters = 4;
  constexpr int kKeys = 400;
  std::vector<std::unique_ptr<Child>> writers;
  for (int w = 0; w < kWriters; w++) {
    writers.push_back(
        helper("write", tavo->tavoID(), {"p" + std::to_string(w), std::to_string(kKeys)}));
  }
  for (int i = 0; i < kKeys; i++) ASSERT_TRUE(tavo->setInt32(i, "own_" + std::to_string(i)));
  for (auto& writer : writers) ASSERT_EQ(writer->wait(), 0);

  EXPECT_EQ(tavo->count(), static_cast<size_t>((kWriters + 1) * kKeys + 1));
  for (int w = 0; w < kWriters; w++) {
    for (int i = 0; i < kKeys; i++) {
      ASSERT_EQ(tavo->getInt32("p" + std::to_string(w) + "_" + std::to_string(i), -1), i);
    }
  }
  EXPECT_TRUE(Tavo::checkFiles(tavo->tavoID(), nullptr));
}

// Writers count themselves in the meta page before they wait for the lock
// (and polling waits leave no trace the system shows).
void waitForWaiters(const std::string& metaPath, uint32_t count) {
  constexpr size_t kWaiterCountOffset = 116;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (le32(readBytes(metaPath), kWaiterCountOffset) < count &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(ProcessTest, ProcessesStartingOnANewStoreAtOnceLoseNothing) {
  // Every first load finds the store empty and takes the exclusive lock to
  // publish that; whoever wrote in the meantime must not be reset by it.
  constexpr int kWriters = 8;
  const std::string id = uniqueID("fresh");
  Tavo* tavo = Tavo::tavoWithID(id);  // creates both files, loads nothing
  std::vector<std::unique_ptr<Child>> writers;
  std::string line;
  for (int w = 0; w < kWriters; w++) {
    writers.push_back(helper("race", id, {"k" + std::to_string(w), "v" + std::to_string(w)}));
    ASSERT_TRUE(writers.back()->readLine(&line));
  }
  // Hold the store shared so that every writer, its load done, lines up for
  // the exclusive lock; then let them race.
  Child holder({helperPath(), "locks", metaPath(id)});
  holder.writeLine("lock shared");
  ASSERT_TRUE(holder.readLine(&line));
  ASSERT_EQ(line, "ok");
  for (auto& writer : writers) writer->writeLine("go");
  waitForWaiters(metaPath(id), kWriters);
  holder.writeLine("unlock shared");
  for (auto& writer : writers) ASSERT_EQ(writer->wait(), 0);
  EXPECT_EQ(tavo->count(), static_cast<size_t>(kWriters));
}

TEST_F(ProcessTest, StoreOpenedBeforeAnotherProcessGrewTheFileLoadsEveryRecord) {
  const std::string id = uniqueID("grown");
  ASSERT_EQ(helper("write", id, {"early", "10"})->wait(), 0);
  // Opening maps the one-page file but loads nothing yet.
  Tavo* tavo = Tavo::tavoWithID(id);
  // Grows the file several times, then appends past the last confirmed size.
  ASSERT_EQ(helper("write", id, {"late", "600"})->wait(), 0);
  EXPECT_EQ(tavo->count(), 610u);
  EXPECT_EQ(tavo->getInt32("late_599", -1), 599);
}

TEST_F(ProcessTest, WriterKilledMidStreamKeepsEveryReturnedWrite) {
  for (int run = 0; run < 3; run++) {
    const std::string id = uniqueID("killed");
    auto writer = helper("stream", id);
    std::string line;
    int last = -1;
    // Let it run through a few growths of the file, then kill it mid-write.
    const int stopAfter = 3000 + run * 2500;
    while (last < stopAfter) {
      ASSERT_TRUE(writer->readLine(&line)) << "writer stopped early";
      last = std::stoi(line);
    }
    writer->kill(SIGKILL);
    ASSERT_EQ(writer->wait(), 128 + SIGKILL);

    Tavo* tavo = Tavo::tavoWithID(id);
    for (int i = 0; i <= last; i++) {
      ASSERT_EQ(tavo->getInt32("k" + std::to_string(i), -1), i) << "lost write " << i;
    }
  }
}

TEST_F(ProcessTest, ClearAllInOtherProcessIsSeenEmpty) {
  const std::string id = uniqueID("cleared");
  std::shared_ptr<Tavo> tavo = Tavo::sharedTavoWithID(id);
  for (int i = 0; i < 6; i++)
    ASSERT_TRUE(tavo->setString(std::string(2000, 'z'), std::to_string(i)));
  const size_t grown = tavo->totalSize();
  ASSERT_GT(grown, 4096u);
  auto other = helper("session", id);
  EXPECT_EQ(ask(other.get(), "count"), "6");
  EXPECT_EQ(ask(other.get(), "clear"), "ok");
  EXPECT_EQ(tavo->count(), 0u);
  // This process still maps the file, so it keeps its size for now.
  EXPECT_EQ(tavo->totalSize(), grown);
  ASSERT_TRUE(tavo->setString("v", "k"));
  EXPECT_EQ(ask(other.get(), "get k"), "v");
  // Alone with it, the other process clears it down to one page.
  tavo.reset();
  EXPECT_EQ(ask(other.get(), "clear"), "ok");
  EXPECT_EQ(ask(other.get(), "size"), "4096");
}

TEST_F(ProcessTest, TrimNeverShrinksAFileAnotherProcessMaps) {
  Tavo* tavo = open("trimmed");
  for (int i = 0; i < 24; i++)
    ASSERT_TRUE(tavo->setString(std::string(2000, 'x'), "big" + std::to_string(i)));
  ASSERT_EQ(tavo->totalSize(), 65536u);
  std::vector<std::string> drop;
  for (int i = 3; i < 24; i++) drop.push_back("big" + std::to_string(i));
  tavo->removeValuesForKeys(drop);  // rewrite: nothing left for trim to rewrite

  auto other = helper("session", tavo->tavoID());
  EXPECT_EQ(ask(other.get(), "count"), "3");
  EXPECT_EQ(ask(other.get(), "size"), "65536");
  // No mapping anywhere may reach past the end of the file: while the other
  // process maps it, trim compacts but keeps the size.
  tavo->trim();
  EXPECT_EQ(tavo->totalSize(), 65536u);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(ask(other.get(), "big more" + std::to_string(i) + " 1500"), "ok");
  EXPECT_EQ(ask(other.get(), "count"), "7");
  other.reset();
  EXPECT_EQ(tavo->count(), 7u);
  tavo->trim();
  EXPECT_EQ(tavo->totalSize(), 16384u);
}

TEST_F(ProcessTest, HeldStoreLockBlocksOtherWriters) {
  Tavo* tavo = open("locked");
  ASSERT_TRUE(tavo->setString("before", "k"));
  tavo->lock();
  auto writer = helper("set", tavo->tavoID(), {"k", "after"});
  EXPECT_EQ(writer->wait(300), -1);  // still waiting for the lock
  std::string value;
  EXPECT_TRUE(tavo->getString("k", value));
  EXPECT_EQ(value, "before");
  tavo->unlock();
  ASSERT_EQ(writer->wait(), 0);
  EXPECT_TRUE(tavo->getString("k", value));
  EXPECT_EQ(value, "after");
}

// A writer keeps the exclusive lock between its writes; another process
// that waits for it must still get in while the writer goes on writing.
TEST_F(ProcessTest, AWriterThatKeepsWritingLetsAWaitingProcessIn) {
  Tavo* tavo = open("kept");
  std::atomic<bool> stop{false};
  std::atomic<int> ours{0};
  std::thread writer([&] {
    for (int i = 0; !stop; i++) {
      if (tavo->setInt32(i, "mine")) ours++;
    }
  });
  while (ours < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto other = helper("set", tavo->tavoID(), {"theirs", "v"});
  const int status = other->wait(30000);
  stop = true;
  writer.join();
  EXPECT_EQ(status, 0) << "the other process waited for the writer to stop";
  std::string value;
  EXPECT_TRUE(tavo->getString("theirs", value));
  EXPECT_EQ(value, "v");
}

// A process killed while it waited for the lock leaves its count in the
// meta page; writers must stop letting go of the lock for it.
TEST_F(ProcessTest, AWaitLeftByAKilledProcessIsIgnoredSoon) {
  Tavo* tavo = open("deadwaiter");
  ASSERT_TRUE(tavo->setString("before", "k"));
  const std::string id = tavo->tavoID();
  tavo->lock();
  auto waiter = helper("set", id, {"k", "after"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  constexpr size_t kWaiterCountOffset = 116;
  while (le32(readBytes(metaPath(id)), kWaiterCountOffset) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(le32(readBytes(metaPath(id)), kWaiterCountOffset), 1u) << "the writer never waited";
  waiter->kill(SIGKILL);
  waiter->wait();
  tavo->unlock();
  EXPECT_EQ(le32(readBytes(metaPath(id)), kWaiterCountOffset), 1u);

  for (int i = 0; !log_.contains("ignoring 1 waits") && std::chrono::steady_clock::now() < deadline;
       i++) {
    ASSERT_TRUE(tavo->setInt32(i, "burst"));
    if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(log_.contains("ignoring 1 waits"));
  std::string value;
  EXPECT_TRUE(tavo->getString("k", value));
  EXPECT_EQ(value, "before");  // the killed writer wrote nothing
  // Another process still gets in.
  ASSERT_EQ(helper("set", id, {"k", "later"})->wait(30000), 0);
  EXPECT_TRUE(tavo->getString("k", value));
  EXPECT_EQ(value, "later");
}

}  // namespace
}  // namespace tavo_test
