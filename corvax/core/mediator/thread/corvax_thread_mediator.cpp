/*
 * Sends each task class to the host pool when one was injected and returns the pool's result.
 * Otherwise the task goes to the matching built-in queue and 0 is returned. All three queues and
 * their workers are built in the constructor in either case.
 */
#include "corvax/core/mediator/thread/corvax_thread_mediator.h"

#include <utility>

CorvaxThreadMediator::CorvaxThreadMediator(std::shared_ptr<ZOLTThreadPoolProtocol> pool)
    : pool_(std::move(pool)),
      simple_(std::make_unique<CorvaxOperationQueue>(
          std::string(kLabelPrefix) + ".threadservice-simple queue", kWorkersPerQueue)),
      utility_(std::make_unique<CorvaxOperationQueue>(
          std::string(kLabelPrefix) + ".threadservice-utility queue", kWorkersPerQueue)),
      io_(std::make_unique<CorvaxOperationQueue>(
          std::string(kLabelPrefix) + ".threadservice-io queue", kWorkersPerQueue)) {}

int32_t CorvaxThreadMediator::runSimpleTask(ZOLTThreadTask task) {
  if (pool_) return pool_->runSimpleTask(std::move(task));
  // An empty task is dropped by addTask, yet 0 is still returned.
  simple_->addTask(std::move(task));
  return 0;
}

int32_t CorvaxThreadMediator::runUtilityTask(ZOLTThreadTask task) {
  if (pool_) return pool_->runUtilityTask(std::move(task));
  utility_->addTask(std::move(task));
  return 0;
}

int32_t CorvaxThreadMediator::runIOTask(ZOLTThreadTask task) {
  if (pool_) return pool_->runIOTask(std::move(task));
  io_->addTask(std::move(task));
  return 0;
}
