// Holds a store's lock for one scope. The store's log lines from this thread
// are held meanwhile and handed to the host only once the lock is let go: a
// log handler that calls the store would otherwise wait on itself.
#ifndef TAVO_CORE_STORE_LOCK_H_
#define TAVO_CORE_STORE_LOCK_H_

#include "platform/light_mutex.h"
#include "platform/thread_annotations.h"
#include "tavo/core/tavo_log.h"

class SCOPED_CAPABILITY StoreLock {
 public:
  explicit StoreLock(platform::LightMutex* mu) ACQUIRE(mu) : mu_(mu) {
    tavo_log::holdLines();
    mu_->lock();
  }
  ~StoreLock() RELEASE() {
    mu_->unlock();
    tavo_log::releaseLines();
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  platform::LightMutex* mu_;
};

#endif  // TAVO_CORE_STORE_LOCK_H_
