// A recursive lock for threads of one process: the owner may enter again and
// must leave as often as it entered.
#ifndef PLATFORM_THREAD_LOCK_H_
#define PLATFORM_THREAD_LOCK_H_

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "platform/thread_annotations.h"

namespace platform {

class CAPABILITY("mutex") ThreadLock {
 public:
  ThreadLock();
  ~ThreadLock();
  ThreadLock(const ThreadLock&) = delete;
  ThreadLock& operator=(const ThreadLock&) = delete;

  void lock() ACQUIRE();
  bool try_lock() TRY_ACQUIRE(true);
  void unlock() RELEASE();
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
#if defined(_WIN32)
  CRITICAL_SECTION lock_;
#else
  pthread_mutex_t lock_;
#endif
};

// Holds any lock with lock()/unlock() for one scope; a null lock is a no-op.
template <typename T>
class SCOPED_CAPABILITY ScopedLock {
 public:
  explicit ScopedLock(T* lock) ACQUIRE(lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->lock();
  }
  ~ScopedLock() RELEASE() {
    if (lock_ != nullptr) lock_->unlock();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  T* lock_;
};

}  // namespace platform

#endif  // PLATFORM_THREAD_LOCK_H_
