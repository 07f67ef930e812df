/*
 * Declares the thread mediator, which is itself a ZOLTThreadPoolProtocol so callers can use it
 * like a host pool. Members are destroyed in the order io_, utility_, simple_, then pool_. Each
 * queue's destructor runs what is queued and then joins, so destroying the mediator blocks until
 * built-in work is done.
 */
#ifndef CORVAX_CORE_MEDIATOR_THREAD_CORVAX_THREAD_MEDIATOR_H_
#define CORVAX_CORE_MEDIATOR_THREAD_CORVAX_THREAD_MEDIATOR_H_

#include <cstdint>
#include <memory>
#include <string>

#include "corvax/core/mediator/thread/corvax_operation_queue.h"
#include "corvax/core/mediator/thread/zolt_thread_pool_protocol.h"

// Sends work to the host's pool when one was injected, else to the three
// built-in queues.
class CorvaxThreadMediator : public ZOLTThreadPoolProtocol {
 public:
  // Three queues of 4 workers give 12 built-in threads.
  static constexpr int32_t kWorkersPerQueue = 4;
  static constexpr const char* kLabelPrefix = "com.vantry.corvax";

  explicit CorvaxThreadMediator(std::shared_ptr<ZOLTThreadPoolProtocol> pool);

  int32_t runSimpleTask(ZOLTThreadTask task) override;
  int32_t runUtilityTask(ZOLTThreadTask task) override;
  int32_t runIOTask(ZOLTThreadTask task) override;

  // Never null: the constructor always creates all three queues.
  const CorvaxOperationQueue& simpleQueue() const { return *simple_; }
  const CorvaxOperationQueue& utilityQueue() const { return *utility_; }
  const CorvaxOperationQueue& ioQueue() const { return *io_; }

 private:
  std::shared_ptr<ZOLTThreadPoolProtocol> pool_;
  std::unique_ptr<CorvaxOperationQueue> simple_;
  std::unique_ptr<CorvaxOperationQueue> utility_;
  std::unique_ptr<CorvaxOperationQueue> io_;
};

#endif  // CORVAX_CORE_MEDIATOR_THREAD_CORVAX_THREAD_MEDIATOR_H_
