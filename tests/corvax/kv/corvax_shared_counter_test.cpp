// The change signal across processes: the named counter, its mutex, and two
// processes whose listeners both hear one sync.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "tests/corvax/kv/child_process.h"
#include "tests/corvax/kv/leftovers.h"
#include "tests/corvax/storage/corvax_storage_test_support.h"

namespace {

using corvax_test::ChildProcess;
using corvax_test::shmEntriesLeftWith;
using corvax_test::shmEntriesWith;
using std::chrono::seconds;

// Unique per test and process, so parallel test runs never share a counter.
std::string uniqueName(const std::string& base) {
  // Must be called inside a running test, since the name of the current test is part of the
  // result.
  return base + "_" + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The helper's hold-mutex mode holds the lock in a child until stdin closes; here the child is
// killed instead, and the lock must still come free.
TEST(CorvaxSharedCounterTest, NamedMutexIsReleasedWhenItsHolderIsKilled) {
  const std::string name = "Global\\" + uniqueName("CORVAX_TAVO_Mutex");
  ChildProcess holder({CORVAX_KV_HELPER, "hold-mutex", name});
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(holder.waitForLine("locked", seconds(60)));

  platform::NamedMutex mutex;
  ASSERT_EQ(mutex.open(name), 0);
  // tryLock reports EWOULDBLOCK instead of blocking while another holder has the lock.
  EXPECT_EQ(mutex.tryLock(), EWOULDBLOCK);
  ASSERT_TRUE(holder.kill());
  // The holder is reaped, so the system has already let go of its lock.
  ASSERT_EQ(mutex.tryLock(), 0);
  mutex.unlock();
}

// Two handles on one name in a single process exclude each other, as separate processes would.
TEST(CorvaxSharedCounterTest, NamedMutexExcludesOtherHoldersInTheSameProcess) {
  const std::string name = uniqueName("mutex");
  platform::NamedMutex a;
  platform::NamedMutex b;
  ASSERT_EQ(a.open(name), 0);
  ASSERT_EQ(b.open(name), 0);
  ASSERT_EQ(a.lock(), 0);
  EXPECT_EQ(b.tryLock(), EWOULDBLOCK);
  a.unlock();
  EXPECT_EQ(b.tryLock(), 0);
  b.unlock();
}

TEST(CorvaxSharedCounterTest, SharedMemoryLivesWhileSomeoneHoldsIt) {
  const std::string name = uniqueName("TavoSharedMemory");
  platform::SharedMemory probe;
  // openExisting never creates: a name that nobody made gives ENOENT.
  EXPECT_EQ(probe.openExisting(name, 4), ENOENT);

  platform::SharedMemory first;
  ASSERT_EQ(first.createOrOpen(name, 4), 0);
  // A freshly created 4-byte region reads 0.
  EXPECT_EQ(first.loadInt32(), 0);
  first.storeInt32(41);
  {
    platform::SharedMemory second;
    ASSERT_EQ(second.openExisting(name, 4), 0);
    EXPECT_EQ(second.loadInt32(), 41);
    second.storeInt32(42);
  }
  // Both handles map one region, so the second's write shows here, and closing the second did not
  // remove the name while the first still held it.
  EXPECT_EQ(first.loadInt32(), 42);
  first.close();
  // The last holder took the name with it.
  EXPECT_EQ(probe.openExisting(name, 4), ENOENT);
  // Created again after the name vanished, the counter starts from 0, not 42.
  ASSERT_EQ(first.createOrOpen(name, 4), 0);
  EXPECT_EQ(first.loadInt32(), 0);
}

TEST(CorvaxSharedCounterTest, NamedObjectsGoWithTheirLastUserOrTheNextStart) {
  const std::string token = std::to_string(::getpid()) + "_leftovers";
  {
    platform::NamedMutex a;
    platform::NamedMutex b;
    platform::SharedMemory counter;
    ASSERT_EQ(a.open("Global\\mutex_" + token), 0);
    ASSERT_EQ(b.open("Global\\mutex_" + token), 0);
    ASSERT_EQ(counter.createOrOpen("counter_" + token, 4), 0);
    // Two entries for three objects: the two mutex handles share one name, and the counter has the
    // other.
    EXPECT_EQ(shmEntriesWith(token).size(), 2u);
    a.close();
    // Closing one handle keeps the entry, because b still uses the same name.
    EXPECT_EQ(shmEntriesWith(token).size(), 2u) << "the mutex still has a user";
  }
  // Once all three handles are gone, so are their entries.
  EXPECT_TRUE(shmEntriesWith(token).empty());

  // A last user that is killed cannot remove its object; the next process
  // to open any object of the library does.
  ChildProcess killed({CORVAX_KV_HELPER, "hold-mutex", "killed_" + token});
  ASSERT_TRUE(killed.waitForLine("locked", seconds(60)));
  ASSERT_TRUE(killed.kill());
  {
    ChildProcess next({CORVAX_KV_HELPER, "hold-mutex", "next_" + token});
    ASSERT_TRUE(next.waitForLine("locked", seconds(60)));
    // Opening the next holder cleared the killed holder's entry, so only the next holder's own
    // entry remains.
    EXPECT_EQ(shmEntriesWith(token), std::vector<std::string>{"vantry.next_" + token});
  }
  // shmEntriesLeftWith waits up to 30 seconds for the last entry to go after the child ends.
  EXPECT_TRUE(shmEntriesLeftWith(token, seconds(30)).empty());
}

TEST(CorvaxSharedCounterTest, SyncInOneProcessReachesTheListenersOfBoth) {
  corvax_test::TempDir root;
  const std::string memory = uniqueName("TavoSharedMemory");
  const std::string mutex = uniqueName("CORVAX_TAVO_Mutex");
  // Both children use the same store, shared memory and mutex names, so they form one signal
  // group.
  ChildProcess one({CORVAX_KV_HELPER, "listen", root.path(), "shared_store", memory, mutex});
  ChildProcess two({CORVAX_KV_HELPER, "listen", root.path(), "shared_store", memory, mutex});
  ASSERT_TRUE(one.started() && two.started());
  ASSERT_TRUE(one.waitForLine("ready", seconds(60)));
  ASSERT_TRUE(two.waitForLine("ready", seconds(60)));

  one.send("sync");
  ASSERT_TRUE(one.waitForLine("synced", seconds(60)));
  // Listeners poll once a second; the generous bound only guards a loaded machine.
  EXPECT_TRUE(one.waitForLine("update", seconds(30)));
  EXPECT_TRUE(two.waitForLine("update", seconds(30)));

  // The other direction: a sync from the second child reaches both listeners again.
  two.send("sync");
  EXPECT_TRUE(one.waitForLine("update", seconds(30)));
  EXPECT_TRUE(two.waitForLine("update", seconds(30)));
}

TEST(CorvaxSharedCounterTest, ListenersThatEndLeaveNoNamedObjectBehind) {
  corvax_test::TempDir root;
  const std::string token = std::to_string(::getpid()) + "_ended";
  {
    ChildProcess one({CORVAX_KV_HELPER, "listen", root.path(), "ended_store",
                      "TavoSharedMemory_" + token, "Global\\CORVAX_TAVO_Mutex_" + token});
    ChildProcess two({CORVAX_KV_HELPER, "listen", root.path(), "ended_store",
                      "TavoSharedMemory_" + token, "Global\\CORVAX_TAVO_Mutex_" + token});
    ASSERT_TRUE(one.waitForLine("ready", seconds(60)));
    ASSERT_TRUE(two.waitForLine("ready", seconds(60)));
    one.send("sync");
    ASSERT_TRUE(one.waitForLine("synced", seconds(60)));
    // While both listeners run, their named objects exist.
    EXPECT_FALSE(shmEntriesWith(token).empty());
  }
  // Leaving the scope closes each child's stdin, so both end by themselves, and their named
  // objects must go with them.
  EXPECT_TRUE(shmEntriesLeftWith(token, seconds(30)).empty());
}

}  // namespace
