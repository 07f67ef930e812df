// The thread that lets go of a multi-process store's exclusive file lock
// once its writer has gone quiet. Taking and dropping the file lock costs
// more than a whole write, so a writer keeps it between writes; something
// must still drop it when the writes stop, or when nobody writes for a while
// other processes would wait for ever.
#ifndef TAVO_CORE_WRITE_LOCK_KEEPER_H_
#define TAVO_CORE_WRITE_LOCK_KEEPER_H_

#include <functional>
#include <thread>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

class WriteLockKeeper {
 public:
  // `tick` runs on the keeper's thread about once per period while a lock
  // is kept, with no lock of the keeper's held; it drops the lock when the
  // writer was quiet since the last tick, and answers whether it still keeps
  // one.
  explicit WriteLockKeeper(std::function<bool()> tick);
  // Waits for a tick under way; call it without holding what `tick` takes.
  ~WriteLockKeeper() EXCLUDES(mutex_);
  WriteLockKeeper(const WriteLockKeeper&) = delete;
  WriteLockKeeper& operator=(const WriteLockKeeper&) = delete;

  // A lock is kept from now on; the thread starts on the first call.
  void kept() EXCLUDES(mutex_);

 private:
  void run() EXCLUDES(mutex_);

  const std::function<bool()> tick_;
  platform::Mutex mutex_;
  platform::CondVar wake_;
  bool stop_ GUARDED_BY(mutex_) = false;
  bool pending_ GUARDED_BY(mutex_) = false;  // kept() since the thread looked
  std::thread thread_ GUARDED_BY(mutex_);
};

#endif  // TAVO_CORE_WRITE_LOCK_KEEPER_H_
