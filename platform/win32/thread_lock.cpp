#include "platform/thread_lock.h"

#include "platform/platform_log.h"

namespace platform {

ThreadLock::ThreadLock() : lock_() {
  // Spinning a little first spares a sleep for the short holds of a store.
  if (!InitializeCriticalSectionAndSpinCount(&lock_, 1024)) {
    PLATFORM_LOG(kLogError, "ThreadLock", "fail to init critical section:%lu", GetLastError());
  }
}

ThreadLock::~ThreadLock() {
  DeleteCriticalSection(&lock_);
}

void ThreadLock::lock() {
  EnterCriticalSection(&lock_);
}

bool ThreadLock::try_lock() {
  return TryEnterCriticalSection(&lock_) != 0;
}

void ThreadLock::unlock() {
  LeaveCriticalSection(&lock_);
}

}  // namespace platform
