/*
 * Wraps a request's result callback in the core's result-listener interfaces. When the request
 * ends, the listener calls the callback with the outcome, then asks its owner, held weakly, to
 * drop it from the pending list that keeps it alive. The three aliases give one listener type per
 * request kind.
 */
#ifndef ZENDRA_ZENDRA_MGR_ZENDRA_REQUEST_LISTENER_H_
#define ZENDRA_ZENDRA_MGR_ZENDRA_REQUEST_LISTENER_H_

#include <memory>
#include <utility>
#include <vector>

#include "zendra/core/internal/net/i_request_batch_result_listener.h"
#include "zendra/core/internal/net/i_request_full_result_listener.h"
#include "zendra/core/internal/net/i_request_single_result_listener.h"
#include "zendra/zendra_mgr/i_zendra_service.h"

namespace zendra {

// Holds one request's result callback until the request ends; the manager
// keeps it alive in a pending list, the request only weakly.
class PendingRequestOwner {
 public:
  virtual ~PendingRequestOwner() = default;
  // Given the finished listener's address, after its callback has run.
  virtual void RemovePending(const IRequestResultListener* listener) = 0;
};

template <typename Interface>
class ZendraRequestListener : public Interface {
 public:
  ZendraRequestListener(std::weak_ptr<PendingRequestOwner> manager,
                        IZendraService::RequestCallback callback)
      : manager_(std::move(manager)), callback_(std::move(callback)) {}

  void OnSuccess(int32_t interval, std::vector<std::shared_ptr<ZendraData>> values) override {
    // Success reports code 0 with the given interval and values.
    if (callback_) callback_(0, interval, std::move(values));
    Release();
  }
  void OnFail(int32_t code) override {
    // Failure passes the code with interval 0 and no values.
    if (callback_) callback_(code, 0, {});
    Release();
  }

 private:
  void Release() {
    // Skipped when the manager is already gone.
    if (auto manager = manager_.lock()) {
      // Cast to the common base, so one RemovePending serves all three listener kinds.
      manager->RemovePending(static_cast<const IRequestResultListener*>(this));
    }
  }

  // Weak, so a pending request never keeps the manager alive.
  std::weak_ptr<PendingRequestOwner> manager_;
  IZendraService::RequestCallback callback_;
};

using ZendraRequestFullListener = ZendraRequestListener<IRequestFullResultListener>;
using ZendraRequestBatchListener = ZendraRequestListener<IRequestBatchResultListener>;
using ZendraRequestSingleListener = ZendraRequestListener<IRequestSingleResultListener>;

}  // namespace zendra

#endif  // ZENDRA_ZENDRA_MGR_ZENDRA_REQUEST_LISTENER_H_
