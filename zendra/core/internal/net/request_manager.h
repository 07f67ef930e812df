#ifndef ZENDRA_CORE_INTERNAL_NET_REQUEST_MANAGER_H_
#define ZENDRA_CORE_INTERNAL_NET_REQUEST_MANAGER_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

namespace zendra {

// Runs the requests of one client core one at a time, after the persisted
// data have loaded. Every request it starts ends exactly once.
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
  // Drops the current and queued requests without calling their listeners;
  // the manager accepts nothing afterwards.
  void ClearRequestQueue();

  void RequestFullRemoteData(int32_t source, StringMap custom_properties,
                             std::weak_ptr<IRequestFullResultListener> listener);
  void RequestBatchRemoteData(const std::vector<int64_t>& scene_ids, StringMap custom_properties,
                              std::weak_ptr<IRequestBatchResultListener> listener);
  void RequestRemoteDataByKeys(const std::vector<std::string>& keys, StringMap custom_properties,
                               std::weak_ptr<IRequestSingleResultListener> listener);
  void EnqueueRequest(std::shared_ptr<IZendraRequest> request);
  void TriggerRequestTask();

  void OnLocalDataInitComplete(int32_t code) override;
  void OnSuccess(std::string data, std::string aes_key) override;
  void OnFail(NetworkResult result) override;

 private:
  RequestManager(std::shared_ptr<ZendraSetting> setting, std::shared_ptr<DataManager> data,
                 std::shared_ptr<INetwork> network);

  std::shared_ptr<IZendraRequest> PopNextRequest();
  // 0 when the request is on its way; otherwise the code it failed with.
  int32_t StartRequest(const std::shared_ptr<IZendraRequest>& request);
  int32_t SendPullRequestTask(const std::shared_ptr<IZendraRequest>& request);
  int32_t SendReportRequestTask(const std::shared_ptr<IZendraRequest>& request);
  int32_t StaleCode(IZendraRequest* request) const;
  void HandleSuccess(const std::shared_ptr<IZendraRequest>& request, const std::string& data,
                     const std::string& aes_key);
  // Ends `request` once: clears it as current, then calls its listener.
  void EndWithSuccess(const std::shared_ptr<IZendraRequest>& request, int32_t interval,
                      std::vector<std::shared_ptr<ZendraData>> values);
  void EndWithFailure(const std::shared_ptr<IZendraRequest>& request, int32_t code);
  bool TakeCurrent(const std::shared_ptr<IZendraRequest>& request);
  std::shared_ptr<IZendraRequest> Current();

  std::shared_ptr<Proxy> proxy_;
  std::shared_ptr<ZendraSetting> setting_;
  std::shared_ptr<DataManager> data_manager_;
  std::shared_ptr<INetwork> network_;
  std::deque<std::shared_ptr<IZendraRequest>> request_queue_;
  std::shared_ptr<IZendraRequest> current_request_;
  std::atomic<bool> is_running_request_{false};
  std::atomic<bool> is_local_data_inited_{false};
  std::atomic<bool> closed_{false};
  std::recursive_mutex queue_mutex_;
  // Recursive: listeners called under it may queue, switch or destroy.
  std::recursive_mutex current_mutex_;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_REQUEST_MANAGER_H_
