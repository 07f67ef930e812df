// Mapped files, paths, the once-flag and the open-file lock rules.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <sys/resource.h>

#include <csignal>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "platform/disk_file.h"
#include "platform/light_mutex.h"
#include "platform/memory_file.h"
#include "platform/path_util.h"
#include "platform/process_file_lock.h"
#include "platform/thread_lock.h"
#include "platform/thread_once.h"
#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

using platform::kExclusiveLockType;
using platform::kSharedLockType;

// A 100-byte file opened with size 0 is grown on disk to one 4096-byte page. Its old bytes stay in
// front, and the rest is zero both on disk and in the mapping.
TEST(MemoryFileTest, ReloadGrowsShortFileToOneZeroFilledPage) {
  TempDir dir;
  Bytes head(100, 0xab);
  writeBytes(dir.file("f"), head);
  platform::MemoryFile file(dir.file("f"), 0);
  ASSERT_TRUE(file.isFileValid());
  EXPECT_EQ(file.getFileSize(), 4096u);
  Bytes disk = readBytes(dir.file("f"));
  ASSERT_EQ(disk.size(), 4096u);
  EXPECT_EQ(Bytes(disk.begin(), disk.begin() + 100), head);
  EXPECT_EQ(Bytes(disk.begin() + 100, disk.end()), Bytes(4096 - 100, 0));
  EXPECT_EQ(file.getMemory()[99], 0xab);
}

// 8192 bytes is already two whole pages, so the requested size of 100 causes no resize and the
// disk bytes stay identical.
TEST(MemoryFileTest, WholePagesMapWithoutResizeAndTruncateRoundsUp) {
  TempDir dir;
  Bytes pages(8192, 0x11);
  writeBytes(dir.file("f"), pages);
  platform::MemoryFile file(dir.file("f"), 100);
  ASSERT_TRUE(file.isFileValid());
  EXPECT_EQ(file.getFileSize(), 8192u);
  EXPECT_EQ(readBytes(dir.file("f")), pages);

  EXPECT_TRUE(file.truncate(8192));
  // Sizes round up to whole pages: 5000 becomes 8192, which leaves the file as it was, 12000
  // becomes 12288, and 1 shrinks the file to 4096.
  EXPECT_TRUE(file.truncate(5000));
  EXPECT_EQ(file.getFileSize(), 8192u);
  EXPECT_TRUE(file.truncate(12000));
  EXPECT_EQ(file.getFileSize(), 12288u);
  EXPECT_EQ(file.getActualFileSize(), 12288u);
  // Bytes up to the old end keep 0x11, and the newly added page reads as zero.
  EXPECT_EQ(file.getMemory()[8191], 0x11);
  EXPECT_EQ(file.getMemory()[8192], 0);
  file.getMemory()[12287] = 0x22;
  // A synchronous msync must make the store through the mapping visible to an ordinary file read.
  EXPECT_TRUE(file.msync(platform::kSyncSync));
  EXPECT_EQ(readBytes(dir.file("f"))[12287], 0x22);
  EXPECT_TRUE(file.truncate(1));
  EXPECT_EQ(readBytes(dir.file("f")).size(), 4096u);

  // After clearMemoryCache the file reports invalid and msync fails. reloadFromFile maps it again,
  // and the first byte shows the data stayed on disk.
  file.clearMemoryCache();
  EXPECT_FALSE(file.isFileValid());
  EXPECT_FALSE(file.msync(platform::kSyncAsync));
  file.reloadFromFile(0);
  EXPECT_TRUE(file.isFileValid());
  EXPECT_EQ(file.getMemory()[0], 0x11);
}

#if !defined(_WIN32)
// A growth the system refuses (here: past the process's file size limit)
// leaves the view, its size and its bytes as they were, and a later growth
// still works.
TEST(MemoryFileTest, RefusedGrowthKeepsTheView) {
  TempDir dir;
  platform::MemoryFile file(dir.file("f"), 8192);
  ASSERT_TRUE(file.isFileValid());
  file.getMemory()[8191] = 0x5a;

  struct rlimit old = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // The soft limit of 16384 bytes refuses growth to 1 MiB. SIGXFSZ is ignored because its default
  // action would end the process; ignored, the growth fails instead. Both the limit and the
  // handler are restored before any assertion can return early.
  small.rlim_cur = 16384;
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool grown = file.truncate(size_t{1} << 20);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(grown);
  ASSERT_TRUE(file.isFileValid());
  EXPECT_EQ(file.getFileSize(), 8192u);
  EXPECT_EQ(file.getActualFileSize(), 8192u);
  EXPECT_EQ(file.getMemory()[8191], 0x5a);

  // With the old limit back, the same growth succeeds. It keeps 0x5a and zero-fills up to the last
  // byte of the 1 MiB.
  EXPECT_TRUE(file.truncate(size_t{1} << 20));
  EXPECT_EQ(file.getMemory()[8191], 0x5a);
  EXPECT_EQ(file.getMemory()[(size_t{1} << 20) - 1], 0);
}

// Another program cuts the file short under the mapping: accesses past the
// new end read zeros instead of killing the process, the fault is reported
// once, and remap() maps the file as it now is without closing it.
TEST(MemoryFileTest, FileCutShortElsewhereFaultsSoftlyUntilRemapped) {
  TempDir dir;
  platform::MemoryFile file(dir.file("f"), 16384);
  ASSERT_TRUE(file.isFileValid());
  file.getMemory()[100] = 0x33;
  file.getMemory()[12000] = 0x44;
  EXPECT_FALSE(file.takeFault());
  std::filesystem::resize_file(dir.file("f"), 5000);

  // Offset 100 lies in the first page, which the 5000-byte file still covers, so reading it raises
  // no fault.
  EXPECT_EQ(file.getMemory()[100], 0x33);
  EXPECT_FALSE(file.takeFault());
  // Offset 12000 lies in the third page, wholly past the new end, so the read gives 0. That read
  // and the write at 15000 leave a fault that takeFault reports once and then clears.
  EXPECT_EQ(file.getMemory()[12000], 0);
  file.getMemory()[15000] = 0x55;  // lost, but no crash
  EXPECT_TRUE(file.takeFault());
  EXPECT_FALSE(file.takeFault());

  file.remap();
  ASSERT_TRUE(file.isFileValid());
  // remap maps the file as it now is, with 5000 rounded up to 8192 both in the view and on disk.
  // Offset 8191 reads zero because it lies beyond the cut.
  EXPECT_EQ(file.getFileSize(), 8192u);
  EXPECT_EQ(file.getActualFileSize(), 8192u);
  EXPECT_EQ(file.getMemory()[100], 0x33);
  EXPECT_EQ(file.getMemory()[8191], 0);
  EXPECT_FALSE(file.takeFault());
}

// Mapping a large file must not read all of it in: a store that grew for one
// large value would otherwise cost its whole size in memory at every open.
// (A sparse file: nothing is written.)
TEST(MemoryFileTest, LargeFileIsMappedWithoutReadingEveryPage) {
  TempDir dir;
  constexpr size_t kSize = size_t{256} << 20;
  { std::ofstream(dir.file("f")) << ""; }
  std::filesystem::resize_file(dir.file("f"), kSize);
  platform::MemoryFile file(dir.file("f"), 0);
  ASSERT_TRUE(file.isFileValid());
  ASSERT_EQ(file.getFileSize(), kSize);
  // mincore fills one byte per page, with bit 0 set when the page is resident. With 4096-byte
  // pages that is 65536 entries, of which fewer than 16384 may be resident.
  std::vector<unsigned char> resident(kSize / platform::pageSize());
  ASSERT_EQ(mincore(file.getMemory(), kSize, resident.data()), 0);
  size_t pages = 0;
  for (const unsigned char page : resident) pages += page & 1;
  EXPECT_LT(pages, resident.size() / 4) << pages << " of " << resident.size() << " pages read in";
  EXPECT_EQ(file.getMemory()[kSize - 1], 0);
}
#endif

TEST(MemoryFileTest, UnopenableFileStaysInvalid) {
  TempDir dir;
  // The directory "missing" does not exist, so the open fails, and a later truncate on the invalid
  // file also fails.
  platform::MemoryFile file(dir.file("missing/f"), 0);
  EXPECT_FALSE(file.isFileValid());
  EXPECT_FALSE(file.truncate(4096));
}

TEST(PathTest, MakePathCreatesEveryLevelAndRefusesFiles) {
  TempDir dir;
  // Doubled and trailing separators are accepted and all three levels are created. Calling it
  // again on an existing directory still succeeds, but a regular file in the path makes it fail.
  EXPECT_TRUE(platform::mkPath(dir.path() + "//a///b/c/"));
  EXPECT_TRUE(platform::isFileExist(dir.path() + "/a/b/c"));
  EXPECT_TRUE(platform::mkPath(dir.path() + "/a/b"));
  writeBytes(dir.file("plain"), {1});
  EXPECT_FALSE(platform::mkPath(dir.path() + "/plain/sub"));
  EXPECT_EQ(platform::pageSize() % 4096, 0u);
  const std::string joined = std::string("/r") + platform::kPathSeparator + "x";
  // appendPath adds a separator only when the base does not already end in one, so both calls give
  // the same string.
  EXPECT_EQ(platform::appendPath(std::string("/r") + platform::kPathSeparator, "x"), joined);
  EXPECT_EQ(platform::appendPath("/r", "x"), joined);
}

TEST(ThreadOnceTest, RunsOnceAndLateCallersWaitForTheEnd) {
  // Statics, because threadOnce takes a plain function pointer; the captureless lambda, converted
  // with unary +, can reach statics without capturing them.
  static platform::ThreadOnceToken token{0};
  static std::atomic<int> runs{0};
  static std::atomic<bool> finished{false};
  static std::atomic<bool> started{false};
  auto body = [] {
    started = true;
    runs++;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  };
  static void (*function)() = +body;
  std::thread first([] { platform::threadOnce(&token, function); });
  while (!started) std::this_thread::yield();
  platform::threadOnce(&token, function);
  EXPECT_TRUE(finished.load());  // the second caller returned only after the first finished
  first.join();
  EXPECT_EQ(runs.load(), 1);
}

// The same thread takes the lock twice; after one unlock a hold remains, so another thread's
// try_lock fails until the final unlock.
TEST(ThreadLockTest, IsRecursive) {
  platform::ThreadLock lock;
  lock.lock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
  std::atomic<bool> acquired{false};
  std::thread other([&] { acquired = lock.try_lock(); });
  other.join();
  EXPECT_FALSE(acquired.load());
  lock.unlock();
}

TEST(LightMutexTest, WaiterSleepsUntilReleaseAndHoldsExclude) {
  platform::LightMutex mutex;
  mutex.lock();
  EXPECT_FALSE(mutex.try_lock());
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    mutex.lock();
    entered = true;
    mutex.unlock();
  });
  // The 50 ms gives the waiter time to block in lock; entered stays false while the main thread
  // holds the mutex.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  mutex.unlock();  // must wake the sleeper
  waiter.join();
  EXPECT_TRUE(entered.load());

  // Contended increments of plain ints: a hold that let two threads in would
  // lose some, and a release that failed to wake a sleeper would hang here.
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  int count = 0;
  int shadow = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; i++) {
        mutex.lock();
        // The read and the write of count are split, sometimes by a yield, so two holders at once
        // would lose increments. shadow counts the same increments a second way.
        const int seen = count;
        if (i % 64 == 0) std::this_thread::yield();  // sleepers pile up behind the holder
        count = seen + 1;
        shadow++;
        mutex.unlock();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(count, kThreads * kRounds);
  EXPECT_EQ(shadow, count);
  // A successful try_lock at the end shows that no hold was left behind.
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

// Two locks on two opens of one file behave like two processes.
class FileLockTest : public ::testing::Test {
 protected:
  // Two DiskFile objects open the same 4096-byte file separately, and each gets its own
  // ProcessFileLock.
  void SetUp() override {
    writeBytes(dir_.file("lock"), Bytes(4096, 0));
    a_ = std::make_unique<platform::DiskFile>(dir_.file("lock"));
    b_ = std::make_unique<platform::DiskFile>(dir_.file("lock"));
    ASSERT_TRUE(a_->open());
    ASSERT_TRUE(b_->open());
    lockA_ = std::make_unique<platform::ProcessFileLock>(a_.get());
    lockB_ = std::make_unique<platform::ProcessFileLock>(b_.get());
  }
  // Whether B could take `type` right now (released again at once).
  bool bCan(platform::LockType type) {
    bool tryAgain = false;
    // A failed try_lock must set tryAgain; if it does not, the failure was an error rather than a
    // conflict with A. A successful probe is released at once, so probing leaves no state behind.
    if (!lockB_->try_lock(type, &tryAgain)) {
      EXPECT_TRUE(tryAgain) << "a conflict, not an error";
      return false;
    }
    lockB_->unlock(type);
    return true;
  }
  TempDir dir_;
  std::unique_ptr<platform::DiskFile> a_, b_;
  std::unique_ptr<platform::ProcessFileLock> lockA_, lockB_;
};

// A holds shared twice: B may share but not take exclusive. One release leaves one hold, so
// exclusive stays refused until the second release.
TEST_F(FileLockTest, SharedHoldsAreCountedAndOnlyTheLastReleaseUnlocks) {
  ASSERT_TRUE(lockA_->lock(kSharedLockType));
  ASSERT_TRUE(lockA_->lock(kSharedLockType));
  EXPECT_TRUE(bCan(kSharedLockType));
  EXPECT_FALSE(bCan(kExclusiveLockType));
  ASSERT_TRUE(lockA_->unlock(kSharedLockType));
  EXPECT_FALSE(bCan(kExclusiveLockType));
  ASSERT_TRUE(lockA_->unlock(kSharedLockType));
  EXPECT_TRUE(bCan(kExclusiveLockType));
}

TEST_F(FileLockTest, UpgradeAndDowngradeKeepTheSharedHold) {
  ASSERT_TRUE(lockA_->lock(kSharedLockType));
  ASSERT_TRUE(lockA_->lock(kExclusiveLockType));  // upgrade
  EXPECT_FALSE(bCan(kSharedLockType));
  ASSERT_TRUE(lockA_->lock(kExclusiveLockType));  // nested, no system call
  ASSERT_TRUE(lockA_->unlock(kExclusiveLockType));
  EXPECT_FALSE(bCan(kSharedLockType));
  ASSERT_TRUE(lockA_->unlock(kExclusiveLockType));  // back to shared
  EXPECT_TRUE(bCan(kSharedLockType));
  EXPECT_FALSE(bCan(kExclusiveLockType));
  ASSERT_TRUE(lockA_->unlock(kSharedLockType));
  EXPECT_TRUE(bCan(kExclusiveLockType));
}

TEST_F(FileLockTest, SharedInsideExclusiveIsFreeAndUnheldReleaseFails) {
  // Releasing a type that is not held returns false for both types.
  EXPECT_FALSE(lockA_->unlock(kSharedLockType));
  EXPECT_FALSE(lockA_->unlock(kExclusiveLockType));
  ASSERT_TRUE(lockA_->lock(kExclusiveLockType));
  ASSERT_TRUE(lockA_->lock(kSharedLockType));
  // A shared request made while exclusive is held is counted, and releasing it leaves the
  // exclusive hold in force.
  EXPECT_EQ(lockA_->sharedLockCount(), 1u);
  ASSERT_TRUE(lockA_->unlock(kSharedLockType));
  EXPECT_FALSE(bCan(kSharedLockType));
  ASSERT_TRUE(lockA_->unlock(kExclusiveLockType));
  EXPECT_TRUE(bCan(kExclusiveLockType));
  EXPECT_EQ(lockA_->exclusiveLockCount(), 0u);
}

TEST_F(FileLockTest, ClosingAnotherDescriptorOfTheFileKeepsTheLock) {
  ASSERT_TRUE(lockA_->lock(kExclusiveLockType));
  {
    platform::DiskFile third(dir_.file("lock"));
    ASSERT_TRUE(third.open());
  }  // a classic record lock would be dropped here
  EXPECT_FALSE(bCan(kSharedLockType));
  ASSERT_TRUE(lockA_->unlock(kExclusiveLockType));
}

TEST_F(FileLockTest, RulesHoldBetweenTwoProcesses) {
  // The helper runs in "locks" mode and answers each command line with one line; ask sends a
  // command and waits for that answer.
  Child other({helperPath(), "locks", dir_.file("lock")});
  auto ask = [&other](const std::string& line) {
    other.writeLine(line);
    std::string answer;
    EXPECT_TRUE(other.readLine(&answer));
    return answer;
  };
  ASSERT_EQ(ask("lock shared"), "ok");
  ASSERT_EQ(ask("lock shared"), "ok");
  EXPECT_TRUE(lockA_->try_lock(kSharedLockType));
  lockA_->unlock(kSharedLockType);
  EXPECT_FALSE(lockA_->try_lock(kExclusiveLockType));
  ASSERT_EQ(ask("unlock shared"), "ok");
  EXPECT_FALSE(lockA_->try_lock(kExclusiveLockType));
  ASSERT_EQ(ask("lock exclusive"), "ok");  // upgrade
  EXPECT_FALSE(lockA_->try_lock(kSharedLockType));
  ASSERT_EQ(ask("unlock exclusive"), "ok");  // back to shared
  EXPECT_TRUE(lockA_->try_lock(kSharedLockType));
  lockA_->unlock(kSharedLockType);
  EXPECT_FALSE(lockA_->try_lock(kExclusiveLockType));
  // This releases the child's last shared hold, so the release after it finds nothing held.
  ASSERT_EQ(ask("unlock shared"), "ok");
  EXPECT_EQ(ask("unlock shared"), "fail");  // not held
  ASSERT_TRUE(lockA_->lock(kExclusiveLockType));
  // While A holds exclusive, the child's non-blocking try answers "busy"; once A releases, it
  // answers "ok".
  EXPECT_EQ(ask("try shared"), "busy");
  lockA_->unlock(kExclusiveLockType);
  EXPECT_EQ(ask("try exclusive"), "ok");
}

TEST_F(FileLockTest, LockOfDeadProcessIsReleased) {
  {
    Child other({helperPath(), "locks", dir_.file("lock")});
    other.writeLine("lock exclusive");
    std::string answer;
    ASSERT_TRUE(other.readLine(&answer));
    ASSERT_EQ(answer, "ok");
    EXPECT_FALSE(lockA_->try_lock(kSharedLockType));
    // SIGKILL gives the child no chance to unlock. After wait reaps it, the system has dropped its
    // lock, so A's blocking lock succeeds.
    other.kill(SIGKILL);
    other.wait();
  }
  EXPECT_TRUE(lockA_->lock(kExclusiveLockType));
  lockA_->unlock(kExclusiveLockType);
}

}  // namespace
}  // namespace tavo_test
