#ifndef CORVAX_CORE_LOAD_MANAGER_CORVAX_BATCH_SEAT_H_
#define CORVAX_CORE_LOAD_MANAGER_CORVAX_BATCH_SEAT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CorvaxBatchLoadContext;

// One resource's place in a batch whose downloads wait until every resource
// of the batch has reached its download or gone (CorvaxBatchLoadContext).
// The seat is the one place that tells the batch a resource has gone, and
// does so once: when its own request ends, or when the last holder lets go
// of it, whichever comes first. A load that ends early, or only joins a
// request already running, simply lets go of its seat.
class CorvaxBatchSeat {
 public:
  CorvaxBatchSeat(std::shared_ptr<CorvaxBatchLoadContext> context, std::string resId);
  ~CorvaxBatchSeat();
  CorvaxBatchSeat(const CorvaxBatchSeat&) = delete;
  CorvaxBatchSeat& operator=(const CorvaxBatchSeat&) = delete;

  // The download step hands in here; start runs once the whole batch has
  // handed in or gone, in the order of the downloads.
  void waitToDownload(int32_t order, std::function<void()> start);
  void leave();

 private:
  std::shared_ptr<CorvaxBatchLoadContext> context_;
  std::string resId_;
  std::atomic<bool> left_{false};
};

#endif  // CORVAX_CORE_LOAD_MANAGER_CORVAX_BATCH_SEAT_H_
