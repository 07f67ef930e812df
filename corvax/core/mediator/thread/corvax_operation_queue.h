#ifndef CORVAX_CORE_MEDIATOR_THREAD_CORVAX_OPERATION_QUEUE_H_
#define CORVAX_CORE_MEDIATOR_THREAD_CORVAX_OPERATION_QUEUE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A fixed set of workers taking tasks first in, first out. Destruction runs
// what is already queued, then joins the workers.
//
// Lock order: the state's lock is a leaf; tasks run, and are destroyed,
// without it.
class CorvaxOperationQueue {
 public:
  CorvaxOperationQueue(std::string label, int32_t threadCount);
  ~CorvaxOperationQueue();
  CorvaxOperationQueue(const CorvaxOperationQueue&) = delete;
  CorvaxOperationQueue& operator=(const CorvaxOperationQueue&) = delete;

  void addTask(std::function<void()> task);
  const std::string& label() const { return label_; }
  int32_t threadCount() const { return threadCount_; }

 private:
  struct State;
  static void workerThread(const std::shared_ptr<State>& state);

  std::string label_;
  int32_t threadCount_ = 0;
  // Shared with the workers so that a worker which ends up destroying its own
  // queue (its task held the last owner) still finds its state.
  std::shared_ptr<State> state_;
  std::vector<std::thread> workers_;
};

#endif  // CORVAX_CORE_MEDIATOR_THREAD_CORVAX_OPERATION_QUEUE_H_
