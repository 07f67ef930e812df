#ifndef CORVAX_CORE_UTIL_MULTI_PROCESS_FILE_OPERATE_SYNCHRONIZER_H_
#define CORVAX_CORE_UTIL_MULTI_PROCESS_FILE_OPERATE_SYNCHRONIZER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

// Guards the work on one resource file across processes through the lock
// file "<file path>.lock". Threads of this process first queue on an
// in-process lock per lock file and are woken the moment it is let go; only
// then do they try the file lock, so the spaced attempts apply to contention
// with other processes alone. After the last failed attempt (or as long a
// wait in the queue) the caller goes on without the lock.
class MultiProcessFileOperateSynchronizer {
 public:
  // The attempts are spaced by the active hub parameters'
  // fileLockRetryIntervalMs (1,000 ms without parameters).
  MultiProcessFileOperateSynchronizer(std::string id, std::string filePath, bool enabled);
  ~MultiProcessFileOperateSynchronizer();
  MultiProcessFileOperateSynchronizer(const MultiProcessFileOperateSynchronizer&) = delete;
  MultiProcessFileOperateSynchronizer& operator=(const MultiProcessFileOperateSynchronizer&) =
      delete;

  void lockFileOperate();
  // Takes the lock only when nobody holds it, in this process or another;
  // never waits. True also when disabled: there is nothing to exclude.
  bool tryLockFileOperate();
  void unlockFileOperate();
  // Whether the cross-process lock is held.
  bool isLocked() const { return lockHandle_.load() != -1; }
  // 20 attempts unless changed (tests shorten the wait).
  void setRetryPolicy(int attempts, std::chrono::milliseconds interval);

  static constexpr int kDefaultAttempts = 20;
  static constexpr std::chrono::milliseconds kDefaultInterval{1000};

  // Where the threads of this process wait for one lock file.
  struct ThreadQueue;

 private:
  static std::shared_ptr<ThreadQueue> useQueue(const std::string& lockPath);
  static void leaveQueue(const std::string& lockPath);

  int64_t getLockFileHandle();
  // Queues behind the other threads of this process, or with `wait` false
  // only takes a free turn; false when not through.
  bool enterThreadQueue(bool wait) REQUIRES(mutex_);
  void leaveThreadQueue() REQUIRES(mutex_);

  std::atomic<int64_t> lockHandle_{-1};
  std::string id_;
  std::string filePath_;
  bool enabled_ = false;
  platform::Mutex mutex_;
  int attempts_ GUARDED_BY(mutex_) = kDefaultAttempts;
  std::chrono::milliseconds interval_ GUARDED_BY(mutex_){kDefaultInterval};
  // Ours while we are through the queue.
  std::shared_ptr<ThreadQueue> queue_ GUARDED_BY(mutex_);
};

#endif  // CORVAX_CORE_UTIL_MULTI_PROCESS_FILE_OPERATE_SYNCHRONIZER_H_
