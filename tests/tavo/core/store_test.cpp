// Typed reads and writes, removal and the small maintenance calls.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "tavo/core/tavo_log.h"
#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

using StoreOpsTest = StoreTest;

// Opening the same ID twice yields the one cached object, even when the second call passes
// TAVO_SINGLE_PROCESS, so the test compares pointers; an empty ID yields no store at all.
TEST_F(StoreOpsTest, OpenReturnsOneObjectPerIDAndNoneForEmptyID) {
  const std::string id = uniqueID("same");
  Tavo* first = Tavo::tavoWithID(id);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Tavo::tavoWithID(id, TAVO_SINGLE_PROCESS), first);
  EXPECT_EQ(Tavo::tavoWithID(""), nullptr);
}

// Shared handles for one ID point at one object, and the store's data and meta files stay open in
// this process until the last shared handle is dropped.
TEST_F(StoreOpsTest, SharedHandlesCloseTheStoreWhenTheLastOneGoes) {
  const std::string id = uniqueID("shared");
  std::shared_ptr<Tavo> first = Tavo::sharedTavoWithID(id);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->setString("v", "k"));
  std::shared_ptr<Tavo> second = Tavo::sharedTavoWithID(id);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_TRUE(isOpenHere(dataPath(id)));
  EXPECT_TRUE(isOpenHere(metaPath(id)));
  // Dropping one of two handles must leave the store working through the other, so the key written
  // through the first is still found.
  first.reset();
  EXPECT_TRUE(second->containsKey("k"));
  second.reset();
  // isOpenHere checks both files, since closing only the data file would still leave the meta file
  // held.
  EXPECT_FALSE(isOpenHere(dataPath(id))) << "the store's files are still open";
  EXPECT_FALSE(isOpenHere(metaPath(id)));

  // Opened again, it loads what was written.
  std::shared_ptr<Tavo> again = Tavo::sharedTavoWithID(id);
  // The reopened store starts from the files, so finding "v" here proves the write reached disk
  // before the close.
  std::string value;
  EXPECT_TRUE(again->getString("k", value));
  EXPECT_EQ(value, "v");
  // A raw pointer handed out keeps it open for good.
  EXPECT_EQ(Tavo::tavoWithID(id), again.get());
  // The raw pointer returned on the line above pins the store, so dropping the only shared handle
  // no longer closes it; both the open data file and the later lookup by ID confirm this.
  again.reset();
  EXPECT_TRUE(isOpenHere(dataPath(id)));
  EXPECT_TRUE(Tavo::tavoWithID(id)->containsKey("k"));
  // The empty ID is refused by the shared form too, not only by tavoWithID.
  EXPECT_EQ(Tavo::sharedTavoWithID(""), nullptr);
}

// Every round trip runs in both modes, so a value that survives one path but not the other still
// fails.
TEST_F(StoreOpsTest, TypedValuesRoundTrip) {
  for (int mode : {TAVO_SINGLE_PROCESS, TAVO_MULTI_PROCESS}) {
    Tavo* tavo = open("types", mode);
    // The values cover zero, both signs, a step across 127 to 128 and both int32 limits.
    for (int32_t v : {0, 1, -1, 127, 128, std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max()}) {
      ASSERT_TRUE(tavo->setInt32(v, "i"));
      EXPECT_EQ(tavo->getInt32("i"), v);
    }
    for (double v : {0.0, -0.0, 1e308, -2.5, std::numeric_limits<double>::denorm_min()}) {
      ASSERT_TRUE(tavo->setDouble(v, "d"));
      // 0.0 and -0.0 compare equal with ==, so the sign is checked on its own; without it a lost
      // sign would pass.
      EXPECT_EQ(std::signbit(tavo->getDouble("d")), std::signbit(v));
      EXPECT_EQ(tavo->getDouble("d"), v);
    }
    // NaN never equals itself, so it is checked with isnan rather than EXPECT_EQ.
    ASSERT_TRUE(tavo->setDouble(std::nan(""), "nan"));
    EXPECT_TRUE(std::isnan(tavo->getDouble("nan")));
    ASSERT_TRUE(tavo->setBool(false, "b"));
    // has starts false so that the read must set it; the default true must lose to the stored
    // false.
    bool has = false;
    EXPECT_FALSE(tavo->getBool("b", true, &has));
    EXPECT_TRUE(has);
    // The length 4 is given because the literal holds a NUL; without it the string would stop
    // after "a".
    const std::string binary("a\0b\xff", 4);
    ASSERT_TRUE(tavo->setString(binary, "s"));
    // out starts non-empty, so a read that appended instead of replacing would show.
    std::string out = "previous";
    EXPECT_TRUE(tavo->getString("s", out));
    EXPECT_EQ(out, binary);
    EXPECT_TRUE(tavo->getString("s", out, false));
    EXPECT_EQ(out, binary);
    // An empty value is still a present key, distinct from an absent one.
    ASSERT_TRUE(tavo->setString("", "empty"));
    EXPECT_TRUE(tavo->getString("empty", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(tavo->containsKey("empty"));
    const uint8_t raw[] = {0, 9, 255};
    ASSERT_TRUE(tavo->setBytes(raw, sizeof(raw), "y"));
    EXPECT_EQ(tavo->getBytes("y"), Bytes(raw, raw + 3));
  }
}

// Writes with an empty key are refused; reads of absent or empty keys return the given default,
// and has starts true so the test proves it is cleared.
TEST_F(StoreOpsTest, RefusalsAndDefaults) {
  Tavo* tavo = open("defaults");
  EXPECT_FALSE(tavo->setInt32(1, ""));
  EXPECT_FALSE(tavo->setString("x", ""));
  bool has = true;
  EXPECT_EQ(tavo->getInt32("absent", 42, &has), 42);
  EXPECT_FALSE(has);
  EXPECT_TRUE(tavo->getBool("absent", true, &has));
  EXPECT_FALSE(has);
  EXPECT_EQ(tavo->getDouble("", 1.5), 1.5);
  std::string out;
  EXPECT_FALSE(tavo->getString("absent", out));
  EXPECT_TRUE(tavo->getBytes("absent").empty());
  // A string read as bool reads its inner length: non-empty is true.
  ASSERT_TRUE(tavo->setString("abc", "s"));
  // "abc" has inner length 3, non-zero, so the bool read answers true and reports the key as
  // present.
  EXPECT_TRUE(tavo->getBool("s", false, &has));
  EXPECT_TRUE(has);
}

// The hand-made log holds the placeholder and one record for "s" whose value "05 41" claims 5
// inner bytes but carries 1; string and bytes reads refuse it, and the double read, needing 8
// bytes, stops at position 2 of the 2-byte value and returns the default 7.0.
TEST_F(StoreOpsTest, InnerLengthBeyondValueIsLoggedAndRefused) {
  const std::string id = uniqueID("truncated");
  HandMadeStore store;
  store.region = hex("ff ff ff 07");
  Bytes bad = record("s", hex("05 41"));
  store.region.insert(store.region.end(), bad.begin(), bad.end());
  store.write(dataPath(id));
  Tavo* tavo = Tavo::tavoWithID(id);
  std::string out;
  EXPECT_FALSE(tavo->getString("s", out));
  EXPECT_TRUE(log_.contains("getString: InvalidProtocolBuffer truncatedMessage"));
  EXPECT_TRUE(tavo->getBytes("s").empty());
  EXPECT_TRUE(log_.contains("getBytes: InvalidProtocolBuffer truncatedMessage"));
  EXPECT_EQ(tavo->getDouble("s", 7.0), 7.0);
  EXPECT_TRUE(log_.contains("getDouble: reach end, m_position: 2, m_size: 2"));
}

// Overwriting appends a new 4-byte record instead of replacing the old one; the read after
// clearMemoryCache proves that the reload picks the later record.
TEST_F(StoreOpsTest, OverwriteAppendsAndIndexPointsAtNewest) {
  Tavo* tavo = open("twice");
  ASSERT_TRUE(tavo->setInt32(1, "k"));
  const size_t once = tavo->actualSize();
  ASSERT_TRUE(tavo->setInt32(2, "k"));
  EXPECT_EQ(tavo->actualSize(), once + 4);  // 01 6b 01 02
  EXPECT_EQ(tavo->getInt32("k"), 2);
  tavo->clearMemoryCache();
  EXPECT_EQ(tavo->getInt32("k"), 2);
}

TEST_F(StoreOpsTest, RemovalOfOneKeyAppendsAndOfSeveralCompacts) {
  Tavo* tavo = open("remove");
  for (const char* key : {"a", "b", "c", "d"}) ASSERT_TRUE(tavo->setInt32(1, key));
  const TavoStat before = tavo->stat();

  // Removing an absent key writes nothing: neither size nor sequence moves.
  tavo->removeValueForKey("absent");
  EXPECT_EQ(tavo->stat().actualSize, before.actualSize);
  EXPECT_EQ(tavo->stat().sequence, before.sequence);

  // One removed key appends a 3-byte marker and keeps the sequence; only the multi-key removal
  // below compacts.
  tavo->removeValuesForKeys({"a"});
  EXPECT_EQ(tavo->stat().actualSize, before.actualSize + 3);  // 01 61 00
  EXPECT_EQ(tavo->stat().sequence, before.sequence);
  EXPECT_FALSE(tavo->containsKey("a"));

  // Compaction rewrites the log, so the sequence rises by exactly one; the absent key in the list
  // is ignored.
  tavo->removeValuesForKeys({"b", "c", "absent"});
  const TavoStat after = tavo->stat();
  EXPECT_EQ(after.sequence, before.sequence + 1);
  EXPECT_EQ(after.actualSize, 4u + 4u);  // placeholder + d's record
  EXPECT_EQ(tavo->allKeys(), std::vector<std::string>{"d"});
  EXPECT_TRUE(Tavo::checkFiles(tavo->tavoID(), nullptr));

  // Removing the last keys empties the store.
  tavo->removeValuesForKeys({"d", "x"});
  // Emptying the store drops actualSize to 0, not to the 4-byte placeholder left after a
  // compaction.
  EXPECT_EQ(tavo->count(), 0u);
  EXPECT_EQ(tavo->stat().actualSize, 0u);
}

TEST_F(StoreOpsTest, WritesThatCannotReachTheMetaFileAnswerFalse) {
  // A folder where the meta file belongs: nothing a write does can be
  // published, so no write may answer true.
  const std::string id = uniqueID("nometa");
  std::filesystem::create_directories(metaPath(id));
  Tavo* tavo = Tavo::tavoWithID(id);
  EXPECT_FALSE(tavo->setString("v", "k"));
  EXPECT_FALSE(tavo->setInt32(1, "i"));
  EXPECT_TRUE(log_.contains("[" + id + "] has no usable meta file"));
  // A refused write leaves nothing in memory either, before or after a reload.
  std::string value;
  EXPECT_FALSE(tavo->getString("k", value));
  tavo->clearMemoryCache();
  EXPECT_FALSE(tavo->getString("k", value));
}

// A backup or clean-up program that ignores the store's locks cuts a file
// short under the mapping: accesses past the new end must not kill the
// process; the store answers the default, says why, reloads from what is left
// and takes writes again.
TEST_F(StoreOpsTest, FileCutShortByAnotherProgramIsReloadedWithoutACrash) {
  // Each case cuts one file of a store to a given length while it is mapped.
  struct Case {
    const char* name;
    int mode;
    bool meta;      // the meta file, else the data file
    size_t length;  // what is left of it
  };
  const Case cases[] = {
      {"data file emptied", TAVO_MULTI_PROCESS, false, 0},
      {"data file cut inside the first page", TAVO_MULTI_PROCESS, false, 100},
      {"data file emptied, single process", TAVO_SINGLE_PROCESS, false, 0},
      {"meta file emptied", TAVO_MULTI_PROCESS, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared per case, so the message checked further down belongs to this case.
    log_.clear();
    Tavo* tavo = open("cut", c.mode);
    const std::string id = tavo->tavoID();
    // 200 values of 100 bytes push the store past one 4096-byte page (checked next), so each cut
    // removes mapped pages.
    for (int i = 0; i < 200; i++) {
      ASSERT_TRUE(tavo->setString(std::string(100, 'v'), "k" + std::to_string(i)));
    }
    ASSERT_GT(tavo->totalSize(), 4096u);
    std::string value;
    ASSERT_TRUE(tavo->getString("k199", value));
    std::error_code refused;
    // The error_code form reports a refused resize instead of throwing, which the Windows branch
    // below relies on.
    std::filesystem::resize_file(c.meta ? metaPath(id) : dataPath(id), c.length, refused);
#ifdef _WIN32
    if (refused) {
      // Windows does not let a file with a mapped view shrink: the store
      // keeps what it had.
      EXPECT_TRUE(tavo->getString("k199", value));
      EXPECT_EQ(value, std::string(100, 'v'));
      continue;
    }
#endif
    ASSERT_FALSE(refused) << refused.message();

    // Each read may be the first to touch what is gone; none may answer a
    // value read from it.
    EXPECT_FALSE(tavo->getString("k199", value));
    EXPECT_EQ(tavo->getInt32("k198", -7), -7);
    EXPECT_FALSE(tavo->containsKey("k197"));
    EXPECT_TRUE(log_.contains("was cut short by another program while mapped")) << c.name;

    // After the reload the store takes writes again, and they survive sync, a memory reload and a
    // file check.
    ASSERT_TRUE(tavo->setString("x", "after"));
    EXPECT_TRUE(tavo->getString("after", value));
    EXPECT_EQ(value, "x");
    tavo->sync();
    tavo->clearMemoryCache();
    EXPECT_TRUE(tavo->getString("after", value));
    std::string why;
    EXPECT_TRUE(Tavo::checkFiles(id, &why)) << why;
  }
}

// clearMemoryCache drops only memory; the next access reloads from the files.
TEST_F(StoreOpsTest, ClearMemoryCacheReloadsTheSameKeys) {
  Tavo* tavo = open("reload");
  ASSERT_TRUE(tavo->setString("v", "k1"));
  ASSERT_TRUE(tavo->setInt32(5, "k2"));
  tavo->clearMemoryCache();
  EXPECT_TRUE(log_.contains("clearMemoryCache [" + tavo->tavoID() + "]"));
  // The log is cleared so that the "loaded" line must come from the reload that containsKey
  // triggers, with both keys counted.
  log_.clear();
  EXPECT_TRUE(tavo->containsKey("k1"));
  EXPECT_TRUE(log_.contains("loaded [" + tavo->tavoID() + "] with 2 key-values"));
  EXPECT_EQ(tavo->getInt32("k2"), 5);
}

TEST_F(StoreOpsTest, SyncAndLockCallsKeepTheStoreUsable) {
  Tavo* tavo = open("sync");
  ASSERT_TRUE(tavo->setInt32(1, "k"));
  tavo->sync(TAVO_SYNC);
  tavo->sync(TAVO_ASYNC);
  EXPECT_TRUE(log_.contains("Tavo::sync, SyncFlag = 1"));
  // The explicit lock is held by this thread across a write, and released before the read.
  tavo->lock();
  ASSERT_TRUE(tavo->setInt32(2, "k"));  // nests inside the held lock
  tavo->unlock();
  EXPECT_EQ(tavo->getInt32("k"), 2);
}

// Four threads each write 500 distinct keys while reading a key another thread writes, so writes
// interleave with reads.
TEST_F(StoreOpsTest, ThreadsWritingDistinctKeysLoseNothing) {
  Tavo* tavo = open("threads");
  constexpr int kThreads = 4;
  constexpr int kKeys = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([tavo, t] {
      for (int i = 0; i < kKeys; i++) {
        tavo->setInt32(i, "t" + std::to_string(t) + "_" + std::to_string(i));
        tavo->getInt32("t0_0");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(tavo->count(), static_cast<size_t>(kThreads * kKeys));
  tavo->clearMemoryCache();
  for (int t = 0; t < kThreads; t++) {
    for (int i = 0; i < kKeys; i++) {
      // Every stored value is at least 0, so the default -1 marks a key that was lost.
      ASSERT_EQ(tavo->getInt32("t" + std::to_string(t) + "_" + std::to_string(i), -1), i);
    }
  }
}

TEST(StoreLogTest, StandardOutputFormAndLevelFilter) {
  EXPECT_EQ(tavo_log::formatStdoutLine(TavoLogInfo, "tavo/core/tavo.cpp", 12, "load", "hello"),
            "[I] <tavo/core/tavo.cpp:12::load> hello\n");
  EXPECT_EQ(tavo_log::formatStdoutLine(TavoLogError, "f", 1, "op", "m"), "[E] <f:1::op> m\n");
  EXPECT_EQ(tavo_log::formatStdoutLine(TavoLogNone, "f", 1, "op", "m"), "[N] <f:1::op> m\n");

  TempDir dir;
  LogRecorder recorder;
  Tavo::initializeTavo(dir.path(), TavoLogWarning, recorder.handler());
  TAVO_INFO("op", "quiet %d", 1);
  TAVO_WARNING("op", "loud %d", 2);
  // The handler is detached before the recorder goes out of scope, so no later line reaches a
  // destroyed recorder.
  Tavo::initializeTavo(dir.path(), TavoLogWarning, nullptr);
  EXPECT_FALSE(recorder.contains("quiet"));
  EXPECT_TRUE(recorder.contains("op: loud 2"));
}

// The store never throws to its callers, also when the host's log handler
// does: the store works on, and the failure is told on standard error.
TEST(StoreLogTest, AHandlerThatThrowsCostsTheStoreNothing) {
  // The handler throws on every call it gets.
  TempDir dir;
  int calls = 0;
  Tavo::initializeTavo(dir.path(), TavoLogDebug,
                       [&calls](TavoLogLevel, const char*, int, const char*, const std::string&) {
                         ++calls;
                         throw std::runtime_error("handler broke");
                       });
  testing::internal::CaptureStderr();
  Tavo* tavo = Tavo::tavoWithID(uniqueID("throwingLog"));
  EXPECT_NO_THROW(EXPECT_TRUE(tavo->setString("v", "k")));
  std::string value;
  EXPECT_NO_THROW(EXPECT_TRUE(tavo->getString("k", value)));
  EXPECT_NO_THROW(tavo->clearMemoryCache());
  EXPECT_NO_THROW(EXPECT_TRUE(tavo->getString("k", value)));
  const std::string err = testing::internal::GetCapturedStderr();
  // The throwing handler, which holds a reference to the local calls, is removed before the checks
  // and before calls goes out of scope.
  Tavo::initializeTavo(dir.path(), TavoLogWarning, nullptr);
  EXPECT_EQ(value, "v");
  EXPECT_GT(calls, 0);
  EXPECT_NE(err.find("Host call the store log handler threw: handler broke"), std::string::npos)
      << err;
}

// With no handler, lines are written to standard output in the form checked above.
TEST(StoreLogTest, WithoutHandlerLinesGoToStandardOutput) {
  TempDir dir;
  Tavo::initializeTavo(dir.path(), TavoLogInfo, nullptr);
  testing::internal::CaptureStdout();
  TAVO_INFO("op", "to stdout %d", 3);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[I] <"), std::string::npos) << out;
  EXPECT_NE(out.find("::op> to stdout 3\n"), std::string::npos) << out;
}

TEST(StoreInitTest, LaterRootAppliesToStoresOpenedAfterIt) {
  TempDir first;
  TempDir second;
  Tavo::initializeTavo(first.path(), TavoLogNone, nullptr);
  Tavo* a = Tavo::tavoWithID(uniqueID("rootA"));
  // The second root holds a doubled slash; the path read further down assumes the nested folders
  // are created without it.
  Tavo::initializeTavo(second.path() + "/nested//deeper", TavoLogNone, nullptr);
  Tavo* b = Tavo::tavoWithID(uniqueID("rootB"));
  Tavo* special = Tavo::tavoWithID(uniqueID("root:special"));
  ASSERT_TRUE(a->setInt32(1, "k"));
  ASSERT_TRUE(b->setInt32(1, "k"));
  ASSERT_TRUE(special->setInt32(1, "k"));
  EXPECT_FALSE(readBytes(first.file(a->tavoID())).empty());
  EXPECT_FALSE(readBytes(second.path() + "/nested/deeper/" + b->tavoID()).empty());
  // The ID with a colon is read back only, since its file name on disk is not checked.
  EXPECT_EQ(special->getInt32("k"), 1);
}

}  // namespace
}  // namespace tavo_test
