#ifndef CORVAX_CORE_UTIL_MULTI_PROCESS_FILE_OPERATE_SYNCHRONIZER_H_
#define CORVAX_CORE_UTIL_MULTI_PROCESS_FILE_OPERATE_SYNCHRONIZER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/vantry_export.h"

// Guards the work on one resource file across processes through the lock
// file "<file path>.lock". After the last failed attempt the caller goes on
// without the lock.
class MultiProcessFileOperateSynchronizer {
 public:
  MultiProcessFileOperateSynchronizer(std::string id, std::string filePath, bool enabled);
  ~MultiProcessFileOperateSynchronizer();
  MultiProcessFileOperateSynchronizer(const MultiProcessFileOperateSynchronizer&) = delete;
  MultiProcessFileOperateSynchronizer& operator=(const MultiProcessFileOperateSynchronizer&) =
      delete;

  void lockFileOperate();
  void unlockFileOperate();
  bool isLocked() const { return lockHandle_.load() != -1; }
  // 20 attempts one second apart unless changed (tests shorten the wait).
  void setRetryPolicy(int attempts, std::chrono::milliseconds interval);

 private:
  int64_t getLockFileHandle();

  std::atomic<int64_t> lockHandle_{-1};
  std::string id_;
  std::string filePath_;
  bool enabled_ = false;
  std::mutex mutex_;
  int attempts_ = 20;
  std::chrono::milliseconds interval_{1000};
};

#endif  // CORVAX_CORE_UTIL_MULTI_PROCESS_FILE_OPERATE_SYNCHRONIZER_H_
