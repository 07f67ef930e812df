/*
 * Wraps a pthread mutex made recursive, so the thread holding it may lock it again. Each lock
 * needs a matching unlock before another thread can get in.
 */
#include "platform/thread_lock.h"

#include <cerrno>

#include "platform/platform_log.h"

namespace platform {

ThreadLock::ThreadLock() : lock_() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&lock_, &attr);
  if (rc != 0) {
    // An init failure is only logged; the object is still constructed.
    PLATFORM_LOG(kLogError, "ThreadLock", "fail to init critical section:%d", rc);
  }
  pthread_mutexattr_destroy(&attr);
}

ThreadLock::~ThreadLock() {
  pthread_mutex_destroy(&lock_);
}

void ThreadLock::lock() {
  pthread_mutex_lock(&lock_);
}

bool ThreadLock::try_lock() {
  // False when another thread holds it, or on any other trylock error.
  return pthread_mutex_trylock(&lock_) == 0;
}

void ThreadLock::unlock() {
  pthread_mutex_unlock(&lock_);
}

}  // namespace platform
