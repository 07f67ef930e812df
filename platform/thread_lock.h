// A recursive lock for threads of one process: the owner may enter again and
// must leave as often as it entered.
#ifndef PLATFORM_THREAD_LOCK_H_
#define PLATFORM_THREAD_LOCK_H_

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace platform {

class ThreadLock {
 public:
  ThreadLock();
  ~ThreadLock();
  ThreadLock(const ThreadLock&) = delete;
  ThreadLock& operator=(const ThreadLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();

 private:
#if defined(_WIN32)
  CRITICAL_SECTION lock_;
#else
  pthread_mutex_t lock_;
#endif
};

// Holds any lock with lock()/unlock() for one scope; a null lock is a no-op.
template <typename T>
class ScopedLock {
 public:
  explicit ScopedLock(T* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->lock();
  }
  ~ScopedLock() {
    if (lock_ != nullptr) lock_->unlock();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  T* lock_;
};

}  // namespace platform

#endif  // PLATFORM_THREAD_LOCK_H_
