/*
 * Checks CorvaxTavoImpl, the key-value adapter over Tavo. Typed values and JSON-serialised config
 * objects go into one named store, and the root last given to the factory decides where stores
 * land. The store's log lines go to the hub logger. Multi-process adapters listen on a shared
 * counter guarded by a named mutex: sync bumps the counter, and every listener sharing those names
 * runs its update callback, while single-process adapters neither listen nor bump. SetUp points
 * the factory at a fresh temporary root, and signal names are built per process and test so runs
 * never meet.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "corvax/core/storage/corvax_kv_storage_factory_mediator.h"
#include "corvax/default_injectImpl/kv/corvax_tavo_factory_impl.h"
#include "corvax/default_injectImpl/kv/corvax_tavo_impl.h"
#include "platform/shared_memory.h"
#include "tavo/core/tavo.h"
#include "tests/corvax/kv/leftovers.h"
#include "tests/corvax/storage/corvax_storage_test_support.h"

namespace {

using corvax_test::ScopedHubParam;
using corvax_test::TempDir;
using std::chrono::seconds;

// Must be called inside a running test, because the test's own name is part of the result.
std::string uniqueName(const std::string& base) {
  return base + "_" + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Both the counter and the mutex are named after the current test, so each test starts from its
// own counter instead of one another test bumped.
CorvaxTavoImpl::SignalNames testSignal() {
  CorvaxTavoImpl::SignalNames names;
  names.sharedMemory = uniqueName("TavoSharedMemory");
  names.mutex = uniqueName("CORVAX_TAVO_Mutex");
  return names;
}

// Counts callbacks and lets a test wait for a number of them.
class CallbackCounter {
 public:
  std::function<void()> callback() {
    return [this] {
      std::lock_guard<std::mutex> g(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  // Counts are cumulative, so waitFor(1) returns at once if a callback already ran; false means
  // the timeout passed first.
  bool waitFor(int n, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard<std::mutex> g(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

class CorvaxTavoImplTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary root, so stores from earlier tests are never read back.
  void SetUp() override {
    CorvaxTavoFactoryImpl::sharedInstance()->initializeKVStorage(root_.path());
  }
  TempDir root_;
};

TEST_F(CorvaxTavoImplTest, TypedValuesGoToTheStore) {
  CorvaxTavoImpl kv(uniqueName("typed"), false);
  // Raw bytes are refused: setData returns false and stores nothing, so the key stays absent and
  // reads back empty.
  EXPECT_FALSE(kv.setData({1, 2, 3}, "raw"));
  EXPECT_FALSE(kv.containsKey("raw"));
  EXPECT_TRUE(kv.dataForKey("raw").empty());

  EXPECT_TRUE(kv.setString("k", "v"));
  EXPECT_EQ(kv.stringForKey("k"), "v");
  // Absent keys read back as the type's default: an empty string, 0.0 or false.
  EXPECT_EQ(kv.stringForKey("absent"), "");

  EXPECT_TRUE(kv.setDouble(2.5, "d"));
  EXPECT_EQ(kv.doubleForKey("d"), 2.5);
  EXPECT_EQ(kv.doubleForKey("absent"), 0.0);

  EXPECT_TRUE(kv.setBool(true, "b"));
  EXPECT_TRUE(kv.boolForKey("b"));
  EXPECT_FALSE(kv.boolForKey("absent"));

  EXPECT_TRUE(kv.containsKey("k"));
  kv.removeValueForKey("k");
  EXPECT_FALSE(kv.containsKey("k"));
  // Removing the last two keys leaves no keys at all.
  kv.removeValuesForKeys({"d", "b"});
  EXPECT_TRUE(kv.allKeys().empty());
}

TEST_F(CorvaxTavoImplTest, ObjectsTravelAsTheirJsonForm) {
  CorvaxTavoImpl kv(uniqueName("objects"), false);
  auto item = std::make_shared<CorvaxConfigItem>();
  item->id = "skin";
  item->version = 7;
  item->md5 = "0123456789abcdef0123456789abcdef";
  item->downloadUrl = "http://127.0.0.1/skin.zip";
  item->taskId = "t7";
  item->innerMd5["a/b.txt"] = "ffff";
  item->sub_files = {"one", "two"};
  ASSERT_TRUE(kv.setObject(item, "skin"));
  // setObject stores the item's JSON text, so reading the same key as a string gives exactly
  // toJsonString(), and objectForKey parses it back to an equal item.
  EXPECT_EQ(kv.stringForKey("skin"), item->toJsonString());
  auto back = kv.objectForKey("skin");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->toJsonString(), item->toJsonString());

  // An absent key gives a non-null object that is not valid, not nullptr, so callers must check
  // isVaild rather than null.
  auto absent = kv.objectForKey("absent");
  ASSERT_NE(absent, nullptr);
  EXPECT_FALSE(absent->isVaild());
  EXPECT_FALSE(kv.setObject(nullptr, "skin"));

  kv.clearAll();
  EXPECT_TRUE(kv.allKeys().empty());
}

TEST_F(CorvaxTavoImplTest, SameNameSharesOneStore) {
  const std::string name = uniqueName("shared");
  CorvaxTavoImpl a(name, false);
  CorvaxTavoImpl b(name, false);
  a.setString("k", "from a");
  EXPECT_EQ(b.stringForKey("k"), "from a");
}

TEST_F(CorvaxTavoImplTest, EmptyNamesAreRefused) {
  try {
    CorvaxTavoImpl kv("", false);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Name cannot be empty");
  }
  // The factory reports an empty name as nullptr instead of throwing.
  EXPECT_EQ(CorvaxTavoFactoryImpl::sharedInstance()->createKVStorageWithName("", true), nullptr);
  // Through the hub's holders the missing store is reported at first use.
  CorvaxKVStorageFactoryMediator factory(CorvaxTavoFactoryImpl::sharedInstance(), root_.path(),
                                         false);
  // The mediator still hands back a holder for an empty name, and it throws runtime_error only on
  // first use; a proper name gives a working, empty store.
  EXPECT_THROW(factory.createKVStorageWithName("")->allKeys(), std::runtime_error);
  EXPECT_EQ(factory.createKVStorageWithName(uniqueName("made"))->allKeys().size(), 0u);
}

// Everything the process writes to standard output while `body` runs.
std::string standardOutputOf(const std::function<void()>& body) {
  // Flushing before and after the swap makes buffered stdio text land on the right side of the
  // redirect.
  std::fflush(stdout);
  char path[] = "/tmp/corvax_stdout_XXXXXX";
  const int capture = ::mkstemp(path);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(capture, STDOUT_FILENO);
  body();
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(capture);
  // The file is read only after the real stdout is restored, so nothing this helper prints is
  // captured.
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(path);
  return text;
}

TEST_F(CorvaxTavoImplTest, StoreLinesGoToTheHubLoggerNeverToStandardOutput) {
  TempDir other;
  ScopedHubParam hub;
  const std::string printed = standardOutputOf([&] {
    CorvaxTavoFactoryImpl::sharedInstance()->initializeKVStorage(other.path());
    CorvaxTavoImpl kv(uniqueName("quiet"), false);
    EXPECT_TRUE(kv.setString("k", "v"));
    // Dropping the memory cache makes the next read go back to the file, which is what produces
    // the "loadFromFile" line checked below.
    kv.clearMemoryCache();
    EXPECT_EQ(kv.stringForKey("k"), "v");
  });
  EXPECT_EQ(printed, "");
  // Switching the root is logged exactly once, with the new root in the message.
  EXPECT_EQ(hub.logger->count(ZOLTLogLevel::Info, "initializeTavo", "root dir: " + other.path()),
            1);
  EXPECT_GE(hub.logger->count(ZOLTLogLevel::Info, "loadFromFile", "loaded ["), 1);
}

TEST_F(CorvaxTavoImplTest, StoresLandUnderTheNewestRoot) {
  TempDir other;
  CorvaxTavoFactoryImpl::sharedInstance()->initializeKVStorage(other.path());
  CorvaxTavoImpl kv(uniqueName("rooted"), false);
  kv.setString("k", "v");
  // rfind with position 0 tests for a prefix: the data path must start with the newest root, not
  // the one from SetUp.
  EXPECT_EQ(Tavo::dataPathForID(kv.name()).rfind(other.path(), 0), 0u);
}

// Two adapters with different store names but the same signal names hear one sync from either of
// them.
TEST_F(CorvaxTavoImplTest, SyncReachesEveryListenerOfTheProcess) {
  ScopedHubParam hub;
  auto names = testSignal();
  CorvaxTavoImpl a(uniqueName("a"), true, names);
  CorvaxTavoImpl b(uniqueName("b"), true, names);
  CallbackCounter ca;
  CallbackCounter cb;
  a.setUpdateCallback(ca.callback());
  b.setUpdateCallback(cb.callback());
  ASSERT_TRUE(a.waitUntilListening(seconds(30)));
  ASSERT_TRUE(b.waitUntilListening(seconds(30)));

  a.sync();
  EXPECT_TRUE(ca.waitFor(1, seconds(30)));
  EXPECT_TRUE(cb.waitFor(1, seconds(30)));
  EXPECT_GE(hub.logger->count(ZOLTLogLevel::Warn, "CorvaxTavoImpl::listenForUpdates",
                              "++++++++ tavo shared version update to "),
            1);
}

// A single-process adapter shares the signal names but never starts listening and never bumps the
// counter.
TEST_F(CorvaxTavoImplTest, OnlyMultiProcessAdaptersListenAndSignal) {
  auto names = testSignal();
  CorvaxTavoImpl listening(uniqueName("listening"), true, names);
  ASSERT_TRUE(listening.waitUntilListening(seconds(30)));
  CorvaxTavoImpl quiet(uniqueName("quiet"), false, names);
  // A zero timeout returns false at once for an adapter that does not listen.
  EXPECT_FALSE(quiet.waitUntilListening(std::chrono::milliseconds(0)));

  platform::SharedMemory counter;
  // The counter already exists because the listening adapter opened it, so openExisting succeeds.
  ASSERT_EQ(counter.openExisting(names.sharedMemory, 4), 0);
  const int32_t before = counter.loadInt32();
  EXPECT_GE(before, 1);
  quiet.sync();
  EXPECT_EQ(counter.loadInt32(), before);
  listening.sync();
  // Only the multi-process adapter's sync moves the counter, and by exactly one.
  EXPECT_EQ(counter.loadInt32(), before + 1);
}

TEST_F(CorvaxTavoImplTest, CallbackMayBeReplacedWhileTheListenerRuns) {
  auto names = testSignal();
  CorvaxTavoImpl kv(uniqueName("replace"), true, names);
  ASSERT_TRUE(kv.waitUntilListening(seconds(30)));
  std::atomic<bool> done{false};
  // This thread keeps swapping callbacks while syncs fire. Each callback owns a shared payload, so
  // every swap frees state that the listener may be about to call.
  std::thread replacer([&] {
    int i = 0;
    while (!done) {
      auto payload = std::make_shared<int>(i++);
      kv.setUpdateCallback([payload] { (void)*payload; });
    }
  });
  for (int i = 0; i < 3; ++i) kv.sync();
  done = true;
  replacer.join();
  CallbackCounter counter;
  // Once the swapping stops, the last callback set must be the one that runs.
  kv.setUpdateCallback(counter.callback());
  kv.sync();
  EXPECT_TRUE(counter.waitFor(1, seconds(30)));
}

TEST_F(CorvaxTavoImplTest, AdapterReleasedFromItsOwnCallbackLeavesCleanly) {
  auto names = testSignal();
  auto holder = std::make_shared<CorvaxTavoImpl>(uniqueName("self"), true, names);
  ASSERT_TRUE(holder->waitUntilListening(seconds(30)));
  std::mutex m;
  std::condition_variable released;
  bool gone = false;
  // After holder.reset() below, owned is the last reference, so the callback's reset destroys the
  // adapter from inside its own callback.
  std::shared_ptr<CorvaxTavoImpl> owned = holder;
  holder->setUpdateCallback([&] {
    std::lock_guard<std::mutex> g(m);
    owned.reset();
    gone = true;
    released.notify_all();
  });
  {
    // The bumper shares the signal names; its sync moves the counter, and that makes the released
    // adapter's listener fire.
    CorvaxTavoImpl bumper(uniqueName("bumper"), true, names);
    holder.reset();
    bumper.sync();
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(released.wait_for(lock, seconds(30), [&] { return gone; }));
  }
  // The released listener still lets go of the counter once its callback
  // returned, so the name goes with the bumper's.
  EXPECT_TRUE(corvax_test::shmEntriesLeftWith(names.sharedMemory, seconds(30)).empty());
}

}  // namespace
