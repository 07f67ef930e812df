/*
 * Runs queued closures on a fixed set of std::thread workers that share one State: a locked deque,
 * a stop flag and a condition variable. Producers push under the lock and wake one worker. A
 * worker pops the front task under the lock and runs it without the lock.
 */
#include "corvax/core/mediator/thread/corvax_operation_queue.h"

#include <cstdio>
#include <deque>
#include <exception>
#include <utility>

#include "corvax/core/log/corvax_log.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

struct CorvaxOperationQueue::State {
  platform::Mutex mutex;
  platform::CondVar wake;
  std::deque<std::function<void()>> tasks GUARDED_BY(mutex);
  bool stop GUARDED_BY(mutex) = false;
};

// A threadCount below 1, such as 0 or -3, gives one worker.
CorvaxOperationQueue::CorvaxOperationQueue(std::string label, int32_t threadCount)
    : label_(std::move(label)),
      threadCount_(threadCount < 1 ? 1 : threadCount),
      state_(std::make_shared<State>()) {
  workers_.reserve(static_cast<size_t>(threadCount_));
  for (int32_t i = 0; i < threadCount_; ++i) {
    workers_.emplace_back([state = state_] { workerThread(state); });
  }
}

CorvaxOperationQueue::~CorvaxOperationQueue() {
  {
    platform::MutexLock guard(&state_->mutex);
    state_->stop = true;
  }
  state_->wake.NotifyAll();
  const std::thread::id self = std::this_thread::get_id();
  for (std::thread& worker : workers_) {
    // If a task dropped the last owner, this destructor runs on a worker, and joining that thread
    // from itself would throw. That worker is detached instead and keeps its own State reference.
    if (worker.get_id() == self) {
      worker.detach();
    } else if (worker.joinable()) {
      worker.join();
    }
  }
}

void CorvaxOperationQueue::addTask(std::function<void()> task) {
  if (!task) return;
  {
    platform::MutexLock guard(&state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.NotifyOne();
}

void CorvaxOperationQueue::workerThread(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> task;
    {
      platform::MutexLock lock(&state->mutex);
      while (!state->stop && state->tasks.empty()) state->wake.Wait(&state->mutex);
      // Reached only when stop is set or work is present, so tasks queued before or during
      // shutdown still run before the worker exits.
      if (state->tasks.empty()) return;
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      char line[512];
      // Messages longer than the buffer are cut to 511 characters.
      std::snprintf(line, sizeof(line), "CorvaxOperationQueue error: %s", e.what());
      CORVAX_LOG_ERROR(line);
    } catch (...) {
      // Anything else would end the process from a worker nobody watches.
      CORVAX_LOG_ERROR("CorvaxOperationQueue error: unknown exception");
    }
  }
}
