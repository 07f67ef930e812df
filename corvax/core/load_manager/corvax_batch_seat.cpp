/*
 * Passes a resource's download start and its departure on to its batch context, or runs start at
 * once when there is no context. left_ makes the departure happen once, whether through leave or
 * the destructor.
 */
#include "corvax/core/load_manager/corvax_batch_seat.h"

#include <utility>

#include "corvax/core/download/corvax_batch_load_context.h"

CorvaxBatchSeat::CorvaxBatchSeat(std::shared_ptr<CorvaxBatchLoadContext> context, std::string resId)
    : context_(std::move(context)), resId_(std::move(resId)) {}

CorvaxBatchSeat::~CorvaxBatchSeat() {
  leave();
}

void CorvaxBatchSeat::waitToDownload(int32_t order, std::function<void()> start) {
  if (context_) {
    context_->waitToDownload(resId_, order, std::move(start));
  } else if (start) {
    start();
  }
}

void CorvaxBatchSeat::leave() {
  if (!left_.exchange(true) && context_) context_->removeId(resId_);
}
