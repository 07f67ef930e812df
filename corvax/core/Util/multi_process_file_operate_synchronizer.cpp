#include "corvax/core/Util/multi_process_file_operate_synchronizer.h"

#include <exception>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>

#include "corvax/core/log/corvax_log.h"
#include "corvax/core/log/corvax_log_hold.h"
#include "corvax/core/mediator/corvax_active_param.h"
#include "platform/file_lock.h"

// The threads of this process that want one lock file: whether one of them
// is through, and a wake-up for the next when it lets go.
struct MultiProcessFileOperateSynchronizer::ThreadQueue {
  platform::Mutex mutex;
  platform::CondVar released;
  bool taken GUARDED_BY(mutex) = false;
};

namespace {

// One queue per lock file while anybody uses it, so the table stays as
// small as the work in flight.
struct QueueTable {
  struct Entry {
    std::shared_ptr<MultiProcessFileOperateSynchronizer::ThreadQueue> queue;
    int users = 0;
  };
  platform::Mutex mutex;
  std::map<std::string, Entry> entries GUARDED_BY(mutex);
};

QueueTable& queueTable() {
  // Never destroyed: a worker may still unlock during exit.
  static auto* const table = new QueueTable;
  return *table;
}

std::chrono::milliseconds configuredInterval() {
  auto param = CorvaxActiveParam::get();
  if (!param || param->fileLockRetryIntervalMs < 0) {
    return MultiProcessFileOperateSynchronizer::kDefaultInterval;
  }
  return std::chrono::milliseconds(param->fileLockRetryIntervalMs);
}

}  // namespace

MultiProcessFileOperateSynchronizer::MultiProcessFileOperateSynchronizer(std::string id,
                                                                         std::string filePath,
                                                                         bool enabled)
    : id_(std::move(id)), filePath_(std::move(filePath)), enabled_(enabled) {
  if (!enabled_) return;
  platform::MutexLock guard(&mutex_);
  interval_ = configuredInterval();
}

// A lock left behind by a caller that never unlocked must not outlive us.
MultiProcessFileOperateSynchronizer::~MultiProcessFileOperateSynchronizer() {
  platform::MutexLock guard(&mutex_);
  const int64_t handle = lockHandle_.exchange(-1);
  if (handle != -1) {
    platform::unlockFile(handle, nullptr);
    platform::closeLockFile(handle, nullptr);
  }
  leaveThreadQueue();
}

void MultiProcessFileOperateSynchronizer::setRetryPolicy(int attempts,
                                                         std::chrono::milliseconds interval) {
  platform::MutexLock guard(&mutex_);
  attempts_ = attempts;
  interval_ = interval;
}

int64_t MultiProcessFileOperateSynchronizer::getLockFileHandle() {
  const std::string lockPath = filePath_ + ".lock";
  CORVAX_LOG_INFO("MultiProcFileOptLock getLockChannel: " + id_ + ", lockFilePath = " + lockPath);
  try {
    std::string error;
    const int64_t handle = platform::openLockFile(lockPath, &error);
    if (handle == platform::kInvalidLockHandle) {
      throw std::runtime_error("Failed to open lock file: " + error);
    }
    return handle;
  } catch (const std::exception& e) {
    CORVAX_LOG_ERROR("MultiProcFileOptLock Get LockFile Channel Exception: " + id_ + " : " +
                     e.what());
    return -1;
  }
}

std::shared_ptr<MultiProcessFileOperateSynchronizer::ThreadQueue>
MultiProcessFileOperateSynchronizer::useQueue(const std::string& lockPath) {
  QueueTable& table = queueTable();
  platform::MutexLock guard(&table.mutex);
  QueueTable::Entry& entry = table.entries[lockPath];
  if (!entry.queue) entry.queue = std::make_shared<ThreadQueue>();
  ++entry.users;
  return entry.queue;
}

void MultiProcessFileOperateSynchronizer::leaveQueue(const std::string& lockPath) {
  QueueTable& table = queueTable();
  platform::MutexLock guard(&table.mutex);
  auto it = table.entries.find(lockPath);
  if (it != table.entries.end() && --it->second.users == 0) table.entries.erase(it);
}

bool MultiProcessFileOperateSynchronizer::enterThreadQueue(bool wait) {
  auto queue = useQueue(filePath_ + ".lock");
  // As long as the attempts against another process would take: a holder
  // that never lets go must not stall this thread for ever.
  const auto deadline = std::chrono::steady_clock::now() + interval_ * attempts_;
  bool through = false;
  {
    platform::MutexLock guard(&queue->mutex);
    while (wait && queue->taken) {
      if (!queue->released.WaitUntil(&queue->mutex, deadline) && queue->taken) break;
    }
    if (!queue->taken) {
      queue->taken = true;
      through = true;
    }
  }
  if (!through) {
    leaveQueue(filePath_ + ".lock");
    return false;
  }
  queue_ = std::move(queue);
  return true;
}

void MultiProcessFileOperateSynchronizer::leaveThreadQueue() {
  if (!queue_) return;
  {
    platform::MutexLock guard(&queue_->mutex);
    queue_->taken = false;
  }
  queue_->released.NotifyOne();
  queue_.reset();
  leaveQueue(filePath_ + ".lock");
}

void MultiProcessFileOperateSynchronizer::lockFileOperate() {
  if (!enabled_) return;
  CorvaxLogHold hold;  // entries reach the logger once the lock is let go
  platform::MutexLock guard(&mutex_);
  if (lockHandle_.load() != -1) return;  // already ours
  // Through the queue already when an earlier call missed only the file lock.
  if (!queue_ && !enterThreadQueue(true)) {
    CORVAX_LOG_INFO("MultiProcFileOptLock Lock File : " + id_ +
                    ", break for timeout sleepCount = " + std::to_string(attempts_));
    return;
  }
  const int64_t handle = getLockFileHandle();
  if (handle == -1) {
    // The other threads of this process are still kept out.
    CORVAX_LOG_ERROR("MultiProcFileOptLock Lock File : " + id_ + ", return for null channel");
    return;
  }
  for (int attempt = 0; attempt < attempts_; ++attempt) {
    if (platform::tryLockFileExclusive(handle)) {
      lockHandle_ = handle;
      CORVAX_LOG_INFO("MultiProcFileOptLock Lock File Success ===== " + id_);
      return;
    }
    std::this_thread::sleep_for(interval_);
  }
  // Going on unprotected from other processes; the handle is useless now and
  // would only leak.
  platform::closeLockFile(handle, nullptr);
  CORVAX_LOG_INFO("MultiProcFileOptLock Lock File : " + id_ +
                  ", break for timeout sleepCount = " + std::to_string(attempts_));
}

bool MultiProcessFileOperateSynchronizer::tryLockFileOperate() {
  if (!enabled_) return true;
  CorvaxLogHold hold;
  platform::MutexLock guard(&mutex_);
  if (lockHandle_.load() != -1) return true;
  if (!queue_ && !enterThreadQueue(false)) return false;
  const int64_t handle = getLockFileHandle();
  if (handle != -1 && platform::tryLockFileExclusive(handle)) {
    lockHandle_ = handle;
    CORVAX_LOG_INFO("MultiProcFileOptLock Lock File Success ===== " + id_);
    return true;
  }
  if (handle != -1) platform::closeLockFile(handle, nullptr);
  leaveThreadQueue();
  return false;
}

void MultiProcessFileOperateSynchronizer::unlockFileOperate() {
  if (!enabled_) return;
  CorvaxLogHold hold;
  platform::MutexLock guard(&mutex_);
  const int64_t handle = lockHandle_.load();
  if (handle != -1) {
    int code = 0;
    if (!platform::unlockFile(handle, &code)) {
      CORVAX_LOG_ERROR("MultiProcFileOptLock Unlock File failed for " + id_ +
                       " with error: " + std::to_string(code));
    }
    if (!platform::closeLockFile(handle, &code)) {
      CORVAX_LOG_ERROR("MultiProcFileOptLock Close Handle failed for " + id_ +
                       " with error: " + std::to_string(code));
    }
    lockHandle_ = -1;
    CORVAX_LOG_ERROR("MultiProcFileOptLock Unlock File : " + id_);
  }
  // After the file lock: the next thread of this process may take it at once.
  leaveThreadQueue();
}
