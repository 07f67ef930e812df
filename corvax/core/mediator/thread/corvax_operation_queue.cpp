#include "corvax/core/mediator/thread/corvax_operation_queue.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "corvax/core/log/corvax_log.h"

struct CorvaxOperationQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::atomic<bool> stop{false};
};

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
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_all();
  const std::thread::id self = std::this_thread::get_id();
  for (std::thread& worker : workers_) {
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
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void CorvaxOperationQueue::workerThread(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stop || !state->tasks.empty(); });
      if (state->tasks.empty()) return;
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      char line[512];
      std::snprintf(line, sizeof(line), "CorvaxOperationQueue error: %s", e.what());
      CORVAX_LOG_ERROR(line);
    } catch (...) {
      // Anything else would end the process from a worker nobody watches.
      CORVAX_LOG_ERROR("CorvaxOperationQueue error: unknown exception");
    }
  }
}
