/*
 * One worker thread runs tasks from a shared mailbox ordered by due time. post queues a task ahead
 * of every deadline, schedule queues one for a deadline and returns an id for cancel, and the
 * destructor stops the mailbox so the loop runs what is left and returns.
 */
#include "corvax/core/config_fetch/corvax_fetch_watchdog.h"

bool CorvaxFetchWatchdog::Mailbox::post(Task task) {
  // The minimum time point sorts before every real deadline, so posted tasks run first, in the
  // order they were posted.
  return schedule(Clock::time_point::min(), std::move(task)) != 0;
}

uint64_t CorvaxFetchWatchdog::Mailbox::schedule(Clock::time_point deadline, Task task) {
  platform::MutexLock guard(&mutex_);
  if (stopped_ || !task) return 0;
  // Ids start at 1, so a returned 0 always means the task was refused.
  const uint64_t id = nextId_++;
  tasks_.emplace(std::make_pair(deadline, id), std::move(task));
  wake_.NotifyOne();
  return id;
}

void CorvaxFetchWatchdog::Mailbox::cancel(uint64_t id) {
  if (id == 0) return;
  Task dropped;
  platform::MutexLock guard(&mutex_);
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->first.second == id) {
      // Destroyed after the lock is released: what it captured may be heavy.
      dropped = std::move(it->second);
      tasks_.erase(it);
      break;
    }
  }
}

void CorvaxFetchWatchdog::Mailbox::stop() {
  platform::MutexLock guard(&mutex_);
  stopped_ = true;
  wake_.NotifyOne();
}

void CorvaxFetchWatchdog::Mailbox::run() {
  platform::MutexLock lock(&mutex_);
  for (;;) {
    if (tasks_.empty()) {
      if (stopped_) return;
      wake_.Wait(&mutex_);
      continue;
    }
    auto first = tasks_.begin();
    // Once stopped, due times are ignored and each remaining task runs at once until the map is
    // empty.
    if (!stopped_ && first->first.first > Clock::now()) {
      wake_.WaitUntil(&mutex_, first->first.first);
      continue;
    }
    Task task = std::move(first->second);
    tasks_.erase(first);
    lock.Unlock();
    task();
    // Cleared before relocking so the task's captures are destroyed without mutex_.
    task = nullptr;
    lock.Lock();
  }
}

CorvaxFetchWatchdog::CorvaxFetchWatchdog() : mailbox_(std::make_shared<Mailbox>()) {
  std::shared_ptr<Mailbox> mailbox = mailbox_;
  thread_ = std::thread([mailbox] { mailbox->run(); });
}

CorvaxFetchWatchdog::~CorvaxFetchWatchdog() {
  mailbox_->stop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Reached from one of its own tasks: the loop drains and ends by itself.
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
}
