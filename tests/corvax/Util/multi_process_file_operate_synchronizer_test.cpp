/*
 * Tests MultiProcessFileOperateSynchronizer, a lock on a file that excludes other processes and
 * other instances in the same process. Each lock call either takes it or gives up after a bounded
 * number of attempts, set by setRetryPolicy or the active CorvaxParam. isLocked reports the
 * outcome, and unlockFileOperate lets the lock go. The lock works through a companion file at the
 * target path plus ".lock". Cases cover exclusion across a fork, waking a waiting thread on
 * release, descriptor counts, log entries, a disabled lock, a bad path, and a logger that calls
 * back into the lock.
 */
#include "corvax/core/Util/multi_process_file_operate_synchronizer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "corvax/core/mediator/corvax_active_param.h"
#include "tests/corvax/support/corvax_log_capture.h"
#include "tests/corvax/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Counts open descriptors through /proc/self/fd. The iterator's own descriptor is counted as well,
// so only differences between calls are compared.
size_t openDescriptors() {
  size_t n = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

// A child process that takes the lock, reports it on a pipe and holds it
// until its release pipe closes.
struct LockHolder {
  pid_t pid = -1;
  int releaseFd = -1;

  explicit LockHolder(const std::string& file) {
    int ready[2];
    int release[2];
    // If a pipe cannot be made, pid stays -1 and the test's ASSERT_GT fails.
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // In the child, one attempt is enough, since nothing else holds the lock yet.
      MultiProcessFileOperateSynchronizer lock("child", file, true);
      lock.setRetryPolicy(1, milliseconds(1));
      lock.lockFileOperate();
      const char state = lock.isLocked() ? 'L' : 'F';
      if (::write(ready[1], &state, 1) != 1) ::_exit(3);
      char c;
      // Blocks until the parent closes its end, at which point read returns 0.
      while (::read(release[0], &c, 1) > 0) {
      }
      // After unlocking, _exit skips the exit handlers and destructors the child inherited from
      // the test process.
      lock.unlockFileOperate();
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    releaseFd = release[1];
    char state = 0;
    // pid becomes -1 unless the child reported 'L', so a child that failed to lock fails the
    // test's ASSERT.
    if (::read(ready[0], &state, 1) != 1 || state != 'L') pid = -1;
    ::close(ready[0]);
  }

  // Closing the write end releases the child. Its raw wait status is returned, and 0 means it
  // exited normally with code 0.
  int release() {
    ::close(releaseFd);
    int status = -1;
    ::waitpid(pid, &status, 0);
    return status;
  }
};

TEST(MultiProcessFileOperateSynchronizer, ExcludesAnotherProcessUntilReleased) {
  CorvaxLogCapture capture;
  TestDir dir("lock_procs");
  const std::string file = dir.file("res.zip");
  LockHolder holder(file);
  ASSERT_GT(holder.pid, 0);
  // The companion .lock file now sits beside res.zip.
  EXPECT_TRUE(fs::exists(file + ".lock"));

  MultiProcessFileOperateSynchronizer mine("r1", file, true);
  mine.setRetryPolicy(3, milliseconds(20));
  const size_t fdsBefore = openDescriptors();
  // Three attempts 20 ms apart all fail while the child holds the lock.
  mine.lockFileOperate();
  EXPECT_FALSE(mine.isLocked());
  // The timed-out attempt closed its lock file.
  EXPECT_EQ(openDescriptors(), fdsBefore);
  EXPECT_TRUE(
      capture.contains("MultiProcFileOptLock Lock File : r1, break for timeout sleepCount = 3"));

  EXPECT_EQ(holder.release(), 0);
  const size_t fdsAfterRelease = openDescriptors();
  // Plenty of attempts: the holder has gone, so the first one succeeds.
  mine.setRetryPolicy(50, milliseconds(100));
  mine.lockFileOperate();
  EXPECT_TRUE(mine.isLocked());
  EXPECT_TRUE(capture.contains("MultiProcFileOptLock Lock File Success ===== r1"));
  mine.unlockFileOperate();
  EXPECT_FALSE(mine.isLocked());
  // Unlocking closes the descriptor that the lock opened.
  EXPECT_EQ(openDescriptors(), fdsAfterRelease);
  EXPECT_TRUE(capture.contains("MultiProcFileOptLock Unlock File : r1"));
}

TEST(MultiProcessFileOperateSynchronizer, TwoInstancesInOneProcessExcludeEachOther) {
  TestDir dir("lock_instances");
  const std::string file = dir.file("res.bin");
  MultiProcessFileOperateSynchronizer first("a", file, true);
  MultiProcessFileOperateSynchronizer second("b", file, true);
  // The lock is held per instance, so first holding it refuses second even within one process.
  second.setRetryPolicy(2, milliseconds(10));
  first.lockFileOperate();
  ASSERT_TRUE(first.isLocked());
  second.lockFileOperate();
  EXPECT_FALSE(second.isLocked());
  first.unlockFileOperate();
  second.lockFileOperate();
  EXPECT_TRUE(second.isLocked());
  second.unlockFileOperate();
}

TEST(MultiProcessFileOperateSynchronizer, AThreadOfThisProcessIsWokenWhenTheLockIsLetGo) {
  TestDir dir("lock_wake");
  const std::string file = dir.file("res.bin");
  MultiProcessFileOperateSynchronizer first("a", file, true);
  first.lockFileOperate();
  ASSERT_TRUE(first.isLocked());
  // Spaced far apart: only a wake-up on release gets the second one in soon.
  MultiProcessFileOperateSynchronizer second("b", file, true);
  second.setRetryPolicy(4, std::chrono::seconds(15));
  std::atomic<bool> tookIt{false};
  // The waiter blocks in lockFileOperate on its own thread, and tookIt records whether it came
  // back holding the lock.
  std::thread waiter([&] {
    second.lockFileOperate();
    tookIt = second.isLocked();
  });
  std::this_thread::sleep_for(milliseconds(300));  // let it queue up first
  const auto released = std::chrono::steady_clock::now();
  first.unlockFileOperate();
  waiter.join();
  EXPECT_TRUE(tookIt);
  EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(10));
  second.unlockFileOperate();
}

TEST(MultiProcessFileOperateSynchronizer, TheAttemptsAgainstAnotherProcessFollowTheSetting) {
  TestDir dir("lock_setting");
  const std::string file = dir.file("res.zip");
  LockHolder holder(file);
  ASSERT_GT(holder.pid, 0);
  // With no setRetryPolicy call, the attempts follow the active param, whose interval here is 25
  // ms.
  auto param = std::make_shared<CorvaxParam>();
  param->fileLockRetryIntervalMs = 25;
  CorvaxActiveParam::set(param);
  const auto start = std::chrono::steady_clock::now();
  {
    MultiProcessFileOperateSynchronizer mine("r", file, true);
    mine.lockFileOperate();
    EXPECT_FALSE(mine.isLocked());
  }
  // 20 attempts 25 ms apart, not 20 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Clearing the active param keeps this interval from reaching later tests.
  CorvaxActiveParam::set(nullptr);
  EXPECT_EQ(holder.release(), 0);
}

TEST(MultiProcessFileOperateSynchronizer, DisabledDoesNothingAndBadPathGoesOn) {
  CorvaxLogCapture capture;
  TestDir dir("lock_off");
  MultiProcessFileOperateSynchronizer off("o", dir.file("f"), false);
  off.lockFileOperate();
  EXPECT_FALSE(off.isLocked());
  off.unlockFileOperate();
  // A disabled lock creates no .lock file.
  EXPECT_FALSE(fs::exists(dir.file("f.lock")));

  // A missing directory makes opening the lock file fail. The call logs the failure and returns
  // unlocked, and the test goes on.
  MultiProcessFileOperateSynchronizer bad("x", dir.file("no/such/dir/f"), true);
  bad.lockFileOperate();
  EXPECT_FALSE(bad.isLocked());
  EXPECT_TRUE(capture.contains("MultiProcFileOptLock Get LockFile Channel Exception: x : "));
  EXPECT_TRUE(capture.contains("MultiProcFileOptLock Lock File : x, return for null channel"));
}

// A logger that answers the lock's own entries by asking the same lock again
// does not wait on it: the entries reach it once the lock's state is let go.
TEST(MultiProcessFileOperateSynchronizer, ALoggerCallingBackIntoTheLockDoesNotHangIt) {
  CorvaxLogCapture capture;
  TestDir dir("lock_logger");
  auto lock = std::make_shared<MultiProcessFileOperateSynchronizer>("s", dir.file("f"), true);
  // The capture's logger must be a CorvaxLoggerImpl to take a callback, and the ASSERT stops the
  // case otherwise.
  auto logger = std::dynamic_pointer_cast<CorvaxLoggerImpl>(capture.param()->depends.log);
  ASSERT_TRUE(logger);
  auto answered = std::make_shared<std::atomic<int>>(0);
  // The callback acts only on the success entry for "s", trying the same lock from inside the
  // logger.
  logger->SetLevelLogCallback([lock, answered](int32_t, const std::string& entry) {
    if (entry.find("Lock File Success ===== s") == std::string::npos) return;
    if (lock->tryLockFileOperate()) (*answered)++;
  });
  std::atomic<bool> done{false};
  std::thread caller([&] {
    lock->lockFileOperate();
    lock->unlockFileOperate();
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  if (!done) {
    // The caller waits on a lock it holds: nothing can end it.
    std::fprintf(stderr, "a call back from the logger hung the lock\n");
    // _Exit ends the process without joining or destroying the stuck caller thread, which a normal
    // return would have to do.
    std::_Exit(1);
  }
  caller.join();
  // Clearing the callback drops its copies of lock and answered.
  logger->SetLevelLogCallback(nullptr);
  // The try from inside the callback succeeded exactly once, and the lock ends released.
  EXPECT_EQ(answered->load(), 1);
  EXPECT_FALSE(lock->isLocked());
}

}  // namespace
