#ifndef ZENDRA_CORE_INTERNAL_NET_REQUEST_MANAGER_H_
#define ZENDRA_CORE_INTERNAL_NET_REQUEST_MANAGER_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "zendra/core/i_local_data_init_listener.h"
#include "zendra/core/i_network.h"
#include "zendra/core/i_network_callback.h"
#include "zendra/core/internal/data/data_manager.h"
#include "zendra/core/internal/net/i_request_batch_result_listener.h"
#include "zendra/core/internal/net/i_request_full_result_listener.h"
#include "zendra/core/internal/net/i_request_single_result_listener.h"
#include "zendra/core/internal/net/i_zendra_request.h"
#include "zendra/core/internal/support_weak_function.h"
#include "zendra/core/internal/zendra_setting.h"
#include "zendra/core/request_failure.h"

namespace zendra {

// Runs the requests of one client core one at a time, after the persisted
// data have loaded. Every request it accepts ends exactly once: with its
// answer, its failure, or the code ClearRequestQueue is given.
//
// One lock, mutex_, a leaf: it guards the queue and the current request and
// is never held while a request is sent, an answer is applied to the data
// store or a listener is called. A request ends by being taken out of
// current_request_ (or the queue) under the lock; whoever takes it calls its
// listener after letting go, so it is called once and never under a lock.
class RequestManager : public ILocalDataInitListener,
                       public INetworkCallback,
                       public SupportWeakFunction,
                       public std::enable_shared_from_this<RequestManager> {
 public:
  using StringMap = std::map<std::string, std::string>;

  // What the data store and the network see. It holds its manager weakly,
  // so an answer arriving after the manager is gone is dropped.
  class Proxy : public ILocalDataInitListener, public INetworkCallback {
   public:
    explicit Proxy(std::weak_ptr<RequestManager> owner) : owner_(std::move(owner)) {}
    void OnLocalDataInitComplete(int32_t code) override;
    void OnSuccess(std::string data, std::string aes_key) override;
    void OnFail(NetworkResult result) override;

   private:
    std::weak_ptr<RequestManager> owner_;
  };

  static std::shared_ptr<RequestManager> Create(std::shared_ptr<ZendraSetting> setting,
                                                std::shared_ptr<DataManager> data,
                                                std::shared_ptr<INetwork> network);
  RequestManager(const RequestManager&) = delete;
  RequestManager& operator=(const RequestManager&) = delete;

  void Init();
  // Ends the current and every queued request with `code`, on this thread;
  // the manager accepts nothing afterwards and ends what it is given with
  // the same code.
  void ClearRequestQueue(int32_t code) EXCLUDES(mutex_);

  void RequestFullRemoteData(int32_t source, StringMap custom_properties,
                             std::weak_ptr<IRequestFullResultListener> listener);
  void RequestBatchRemoteData(const std::vector<int64_t>& scene_ids, StringMap custom_properties,
                              std::weak_ptr<IRequestBatchResultListener> listener);
  void RequestRemoteDataByKeys(const std::vector<std::string>& keys, StringMap custom_properties,
                               std::weak_ptr<IRequestSingleResultListener> listener);
  void EnqueueRequest(std::shared_ptr<IZendraRequest> request) EXCLUDES(mutex_);
  void TriggerRequestTask() EXCLUDES(mutex_);

  void OnLocalDataInitComplete(int32_t code) EXCLUDES(mutex_) override;
  void OnSuccess(std::string data, std::string aes_key) EXCLUDES(mutex_) override;
  void OnFail(NetworkResult result) EXCLUDES(mutex_) override;

 private:
  RequestManager(std::shared_ptr<ZendraSetting> setting, std::shared_ptr<DataManager> data,
                 std::shared_ptr<INetwork> network);

  std::shared_ptr<IZendraRequest> PopNextRequest() EXCLUDES(mutex_);
  // 0 when the request is on its way; otherwise the code it failed with.
  int32_t StartRequest(const std::shared_ptr<IZendraRequest>& request);
  int32_t SendPullRequestTask(const std::shared_ptr<IZendraRequest>& request);
  int32_t SendReportRequestTask(const std::shared_ptr<IZendraRequest>& request);
  int32_t StaleCode(IZendraRequest* request) const;
  void HandleSuccess(const std::shared_ptr<IZendraRequest>& request, const std::string& data,
                     const std::string& aes_key) EXCLUDES(mutex_);
  // Ends `request` if it is still the current one: takes it out under the
  // lock, then calls its listener. False when it had ended already.
  bool EndWithSuccess(const std::shared_ptr<IZendraRequest>& request, int32_t interval,
                      std::vector<std::shared_ptr<ZendraData>> values) EXCLUDES(mutex_);
  // The request's result callback sees `failure` (else the code's cause) as
  // CurrentRequestFailure().
  bool EndWithFailure(const std::shared_ptr<IZendraRequest>& request, int32_t code,
                      RequestFailure failure = {}) EXCLUDES(mutex_);
  bool TakeCurrent(const std::shared_ptr<IZendraRequest>& request) EXCLUDES(mutex_);
  std::shared_ptr<IZendraRequest> Current(bool* closed) EXCLUDES(mutex_);

  std::shared_ptr<Proxy> proxy_;
  const std::shared_ptr<ZendraSetting> setting_;
  const std::shared_ptr<DataManager> data_manager_;
  const std::shared_ptr<INetwork> network_;
  // Read without the lock by the answer paths; written under it.
  std::atomic<bool> is_local_data_inited_{false};
  platform::Mutex mutex_;
  std::deque<std::shared_ptr<IZendraRequest>> request_queue_ GUARDED_BY(mutex_);
  std::shared_ptr<IZendraRequest> current_request_ GUARDED_BY(mutex_);
  bool is_running_request_ GUARDED_BY(mutex_) = false;
  bool closed_ GUARDED_BY(mutex_) = false;
  int32_t closed_code_ GUARDED_BY(mutex_) = 0;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_REQUEST_MANAGER_H_
