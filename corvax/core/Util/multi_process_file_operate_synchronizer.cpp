#include "corvax/core/Util/multi_process_file_operate_synchronizer.h"

#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "corvax/core/log/corvax_log.h"
#include "platform/file_lock.h"

MultiProcessFileOperateSynchronizer::MultiProcessFileOperateSynchronizer(std::string id,
                                                                         std::string filePath,
                                                                         bool enabled)
    : id_(std::move(id)), filePath_(std::move(filePath)), enabled_(enabled) {}

// A lock left behind by a caller that never unlocked must not outlive us.
MultiProcessFileOperateSynchronizer::~MultiProcessFileOperateSynchronizer() {
  const int64_t handle = lockHandle_.exchange(-1);
  if (handle != -1) {
    platform::unlockFile(handle, nullptr);
    platform::closeLockFile(handle, nullptr);
  }
}

void MultiProcessFileOperateSynchronizer::setRetryPolicy(int attempts,
                                                         std::chrono::milliseconds interval) {
  std::lock_guard<std::mutex> guard(mutex_);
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

void MultiProcessFileOperateSynchronizer::lockFileOperate() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (lockHandle_.load() != -1) return;  // already ours
  const int64_t handle = getLockFileHandle();
  if (handle == -1) {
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
  // Going on unprotected; the handle is useless now and would only leak.
  platform::closeLockFile(handle, nullptr);
  CORVAX_LOG_INFO("MultiProcFileOptLock Lock File : " + id_ +
                  ", break for timeout sleepCount = " + std::to_string(attempts_));
}

void MultiProcessFileOperateSynchronizer::unlockFileOperate() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> guard(mutex_);
  const int64_t handle = lockHandle_.load();
  if (handle == -1) return;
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
