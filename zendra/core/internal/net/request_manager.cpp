/*
 * Queues pull and report requests and runs them one at a time. A request is popped only once local
 * data have loaded and nothing else is running. It is sent without the lock through the injected
 * network, whose answers come back through Proxy. A pull answer is checked against the current
 * user and environment, opened, applied by DataManager, and then ends its request with the values
 * it carried. ClearRequestQueue closes the manager for good: it fails the running request and
 * every queued one with its code, and every later enqueue fails at once with that same code.
 * mutex_ guards the queue, the current request, the running flag and the closed state, and no
 * request callback runs under it.
 */
#include "zendra/core/internal/net/request_manager.h"

#include <utility>

#include "zendra/core/i_stoppable_network.h"
#include "zendra/core/internal/data/zendra_data_decoder.h"
#include "zendra/core/internal/net/zendra_pull_envelope.h"
#include "zendra/core/internal/net/zendra_request_factory.h"
#include "zendra/core/internal/net/zendra_request_for_full.h"
#include "zendra/core/internal/net/zendra_request_for_report.h"
#include "zendra/core/internal/request_failure_scope.h"
#include "zendra/core/zendra_log.h"
#include "zendra/core/zendra_log_hold.h"

namespace zendra {
namespace {

constexpr int32_t kCodeEnvironmentChanged = kZendraEnvironmentChanged;
constexpr int32_t kCodeUserChanged = kZendraUserChanged;

}  // namespace

// Proxy holds its owner weakly, so a callback arriving after the manager is gone is dropped.
void RequestManager::Proxy::OnLocalDataInitComplete(int32_t code) {
  ZD_LOG_INFO("OnLocalDataInitComplete", "Proxy::OnLocalDataInitComplete");
  if (auto owner = owner_.lock()) owner->OnLocalDataInitComplete(code);
}

void RequestManager::Proxy::OnSuccess(std::string data, std::string aes_key) {
  ZD_LOG_INFO("OnSuccess", "Proxy::OnSuccess");
  if (auto owner = owner_.lock()) owner->OnSuccess(std::move(data), std::move(aes_key));
}

void RequestManager::Proxy::OnFail(NetworkResult result) {
  ZD_LOG_INFO("OnFail", "OnFail");
  if (auto owner = owner_.lock()) owner->OnFail(std::move(result));
}

std::shared_ptr<RequestManager> RequestManager::Create(std::shared_ptr<ZendraSetting> setting,
                                                       std::shared_ptr<DataManager> data,
                                                       std::shared_ptr<INetwork> network) {
  std::shared_ptr<RequestManager> manager(
      new RequestManager(std::move(setting), std::move(data), std::move(network)));
  manager->BindSelf(manager);
  // Proxy is built from the manager's shared_ptr and kept weakly, so it can only be made once the
  // manager is owned.
  manager->proxy_ = std::make_shared<Proxy>(manager);
  return manager;
}

RequestManager::RequestManager(std::shared_ptr<ZendraSetting> setting,
                               std::shared_ptr<DataManager> data, std::shared_ptr<INetwork> network)
    : setting_(std::move(setting)), data_manager_(std::move(data)), network_(std::move(network)) {}

void RequestManager::Init() {
  ZD_LOG_INFO("Init", "RequestManager init");
  // DataManager calls a newly added listener at once with 0 when data are loaded already, so this
  // may itself open the queue and start a request.
  data_manager_->AddLocalDataInitListener(proxy_.get());
}

// Closes the manager. Under the lock it takes out the running request and all queued ones. After
// the lock it unregisters, stops requests on the wire and fails each request with `code`.
void RequestManager::ClearRequestQueue(int32_t code) {
  std::vector<std::shared_ptr<IZendraRequest>> ended;
  {
    const ZendraLogHold log_hold;  // lines reach the log once the lock is let go
    platform::MutexLock lock(&mutex_);
    ZD_LOG_ERROR("ClearRequestQueue", "current_request_ will been reset!!!");
    closed_ = true;
    closed_code_ = code;
    // The running request goes first, so it hears OnFail before the queued ones, which follow in
    // queue order.
    if (current_request_) ended.push_back(std::move(current_request_));
    current_request_.reset();
    for (auto& request : request_queue_) ended.push_back(std::move(request));
    request_queue_.clear();
    is_running_request_ = false;
  }
  // Removal waits for any OnLocalDataInitComplete under way on another thread, so no trigger
  // starts after this returns.
  data_manager_->RemoveLocalDataInitListener(proxy_.get());
  // A request on the wire ends now, not when its server answers; its
  // network failure then finds the manager closed.
  if (auto* stoppable = dynamic_cast<IStoppableNetwork*>(network_.get())) {
    stoppable->StopRequests(proxy_.get());
  }
  // A request sent already ends here too.
  const RequestFailure cause = FailureForCode(code);
  // The cause derived from `code` stays in scope while every OnFail below runs.
  const ScopedRequestFailure scope(cause);
  for (const auto& request : ended) {
    if (request) request->OnFail(code);
  }
  ZD_LOG_INFO("Destroy", "Destroy complete");
}

// The lambda holds its own copy of the DataManager pointer, so the request can still read the
// cache while the request itself is held.
void RequestManager::RequestFullRemoteData(int32_t source, StringMap custom_properties,
                                           std::weak_ptr<IRequestFullResultListener> listener) {
  ZD_LOG_INFO("RequestFullRemoteData", "Request full");
  auto data = data_manager_;
  EnqueueRequest(ZendraRequestFactory::CreateFullRequest(
      setting_->Snapshot(), source, std::move(custom_properties), std::move(listener),
      [data] { return data->GetAllDataMap(); }));
  // This starts the request only if local data are loaded and nothing else is running; otherwise
  // it waits in the queue.
  TriggerRequestTask();
}

void RequestManager::RequestBatchRemoteData(const std::vector<int64_t>& scene_ids,
                                            StringMap custom_properties,
                                            std::weak_ptr<IRequestBatchResultListener> listener) {
  ZD_LOG_INFO("RequestBatchRemoteData", "Request batch");
  auto data = data_manager_;
  EnqueueRequest(ZendraRequestFactory::CreateBatchRequest(
      setting_->Snapshot(), scene_ids, std::move(custom_properties), std::move(listener),
      [data] { return data->GetAllDataMap(); }));
  TriggerRequestTask();
}

void RequestManager::RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                                             StringMap custom_properties,
                                             std::weak_ptr<IRequestSingleResultListener> listener) {
  ZD_LOG_INFO("RequestRemoteDataByKeys", "Request single");
  auto data = data_manager_;
  EnqueueRequest(ZendraRequestFactory::CreateRequestByKeys(
      setting_->Snapshot(), keys, std::move(custom_properties), std::move(listener),
      [data] { return data->GetAllDataMap(); }));
  TriggerRequestTask();
}

// User is checked before environment, so a request whose user and environment both changed gets
// kCodeUserChanged.
int32_t RequestManager::StaleCode(IZendraRequest* request) const {
  if (request->GetUserId() != setting_->GetUserId()) return kCodeUserChanged;
  if (request->GetEnvironment() != setting_->GetLogicEnvironment()) return kCodeEnvironmentChanged;
  return kCodeSuccess;
}

// A null request is dropped without any callback.
void RequestManager::EnqueueRequest(std::shared_ptr<IZendraRequest> request) {
  if (!request) return;
  int32_t refused = kCodeSuccess;
  {
    const ZendraLogHold log_hold;
    platform::MutexLock lock(&mutex_);
    if (!closed_) {
      request_queue_.push_back(std::move(request));
      ZD_LOG_INFO("EnqueueRequest", "Enqueue request, request queue total[%d]",
                  static_cast<int>(request_queue_.size()));
      return;
    }
    refused = closed_code_;
  }
  // Only a caller racing a switch or Destroy gets here; it still hears why.
  const RequestFailure cause = FailureForCode(refused);
  const ScopedRequestFailure scope(cause);
  // The caller hears the refusal outside the lock, with the code the manager was closed with.
  request->OnFail(refused);
}

// Gives null when closed, when local data are not loaded, when a request is running or when the
// queue is empty.
std::shared_ptr<IZendraRequest> RequestManager::PopNextRequest() {
  static const char* const kOp = "IsNeedTriggerRequestTask";
  // Popping and marking the request as running happen under one lock, so two
  // triggers can never start two requests.
  const ZendraLogHold log_hold;
  platform::MutexLock lock(&mutex_);
  if (closed_) return nullptr;
  if (!is_local_data_inited_) {
    ZD_LOG_WARN(kOp, "IsNeedTriggerRequestTask is_local_data_inited_ = false");
    return nullptr;
  }
  if (is_running_request_) {
    ZD_LOG_WARN(kOp, "IsNeedTriggerRequestTask is_running_request_ = true");
    return nullptr;
  }
  if (request_queue_.empty()) {
    ZD_LOG_WARN(kOp, "IsNeedTriggerRequestTask request_queue_ is empty");
    return nullptr;
  }
  std::shared_ptr<IZendraRequest> request = std::move(request_queue_.front());
  request_queue_.pop_front();
  // A popped null entry marks nothing as running, yet TriggerRequestTask stops on it; the requests
  // behind it wait for the next trigger.
  if (!request) return nullptr;
  ZD_LOG_INFO(kOp, "Trigger current_request_ task");
  is_running_request_ = true;
  current_request_ = request;
  return request;
}

void RequestManager::TriggerRequestTask() {
  ZD_LOG_INFO("TriggerRequestTask", "Try trigger request task");
  // A request that fails before it is sent ends here and the next one starts,
  // without recursion. Sending happens without the lock: an injected network
  // may answer on this very thread.
  for (;;) {
    std::shared_ptr<IZendraRequest> request = PopNextRequest();
    if (!request) return;
    const int32_t code = StartRequest(request);
    // The request is on the wire; its answer, through OnSuccess or OnFail, ends it and triggers
    // the next one.
    if (code == kCodeSuccess) return;
    // Ending the request clears current_request_ and the running flag, so the next pass can pop.
    EndWithFailure(request, code);
  }
}

// Only a ZendraRequestForReport is sent as a report; every other request is sent as a pull.
int32_t RequestManager::StartRequest(const std::shared_ptr<IZendraRequest>& request) {
  if (dynamic_cast<ZendraRequestForReport*>(request.get()) != nullptr) {
    return SendReportRequestTask(request);
  }
  return SendPullRequestTask(request);
}

int32_t RequestManager::SendPullRequestTask(const std::shared_ptr<IZendraRequest>& request) {
  static const char* const kOp = "SendPullRequestTask";
  ZD_LOG_DEBUG(kOp, "Send request task");
  // A stale pull ends before anything is built or sent.
  const int32_t stale = StaleCode(request.get());
  if (stale != kCodeSuccess) return stale;
  // The context is read at send time, so a pull queued earlier still carries the context of the
  // latest applied answer.
  request->SetContext(data_manager_->GetContext());
  const std::string document = request->GetRequestJsonString();
  ZD_LOG_DEBUG(kOp, "SendRequestTask payload raw =[ %s ]", document.c_str());
  std::string aes_key;
  std::string payload;
  // Whatever stops the document from being encrypted ends the request as an
  // unusable key would.
  if (BuildPullEnvelope(document, &aes_key, &payload) != kCodeSuccess) {
    return kCodeKeyNotEncrypted;
  }
  ZD_LOG_DEBUG(kOp, "SendPullRequestTask payload =[ %s ]", payload.c_str());
  if (!network_) return kCodeNetworkFail;
  // The network gets the proxy only weakly, so a pending request does not keep the manager alive.
  network_->Request(request->GetHostEnvironment(), 1, {{"content-type", "application/json"}}, {},
                    payload, aes_key, std::weak_ptr<INetworkCallback>(proxy_));
  return kCodeSuccess;
}

int32_t RequestManager::SendReportRequestTask(const std::shared_ptr<IZendraRequest>& request) {
  const std::string text = request->GetRequestJsonString();
  // Nothing to send still ends the request, so the queue moves on.
  if (text.empty()) return kCodeEmptyAnswer;
  ZD_LOG_DEBUG("SendReportRequestTask", "SendReportRequestTask payload =[ %s ]", text.c_str());
  if (!network_) return kCodeNetworkFail;
  network_->ReportRequest(request->GetHostEnvironment(), 1, {{"content-type", "application/json"}},
                          {}, text, std::weak_ptr<INetworkCallback>(proxy_));
  return kCodeSuccess;
}

void RequestManager::OnLocalDataInitComplete(int32_t code) {
  static const char* const kOp = "OnLocalDataInitComplete";
  // A failed load leaves is_local_data_inited_ false, so no request starts and every network
  // answer is dropped.
  if (code != 0) {
    ZD_LOG_ERROR(kOp, "Fail, error_code=[%d]", code);
    return;
  }
  ZD_LOG_INFO(kOp, "Success");
  is_local_data_inited_ = true;
  TriggerRequestTask();
}

// The closed flag and the current request are read under one lock, so they agree with each other.
std::shared_ptr<IZendraRequest> RequestManager::Current(bool* closed) {
  platform::MutexLock lock(&mutex_);
  *closed = closed_;
  return current_request_;
}

void RequestManager::OnSuccess(std::string data, std::string aes_key) {
  static const char* const kOp = "OnSuccess";
  // Answers that arrive before local data are loaded change nothing and start nothing.
  if (!is_local_data_inited_) {
    ZD_LOG_WARN(kOp, "is_local_data_inited_ = false");
    return;
  }
  bool closed = false;
  std::shared_ptr<IZendraRequest> request = Current(&closed);
  // Its request has ended with the code the manager was closed with.
  if (closed) return;
  // A non-empty key is taken as a pull answer to decrypt; an empty one is taken as a report
  // answer, which ends the request with no values.
  if (!aes_key.empty()) {
    ZD_LOG_DEBUG(kOp, "OnSuccess data=[%s]", data.c_str());
    HandleSuccess(request, data, aes_key);
  } else {
    ZD_LOG_DEBUG(kOp, "Report Active User Result=[%s]", data.c_str());
    if (request) EndWithSuccess(request, 0, {});
  }
  TriggerRequestTask();
}

void RequestManager::OnFail(NetworkResult result) {
  static const char* const kOp = "OnFail";
  if (!is_local_data_inited_) {
    ZD_LOG_WARN(kOp, "is_local_data_inited_ = false");
    return;
  }
  bool closed = false;
  std::shared_ptr<IZendraRequest> request = Current(&closed);
  if (closed) return;
  ZD_LOG_INFO(kOp, "OnFail, error_code=[%d] error_message=[%s]", result.error_code,
              result.error_message.c_str());
  if (request) {
    // An error code of 0 becomes kCodeNetworkFail, so a failure never reaches the request as 0.
    EndWithFailure(request, result.error_code != 0 ? result.error_code : kCodeNetworkFail,
                   std::move(result.failure));
  } else {
    ZD_LOG_ERROR("HandleFail", "current_request_ is nullptr");
  }
  TriggerRequestTask();
}

// Here the environment is checked before the user, the reverse of StaleCode.
void RequestManager::HandleSuccess(const std::shared_ptr<IZendraRequest>& request,
                                   const std::string& data, const std::string& aes_key) {
  static const char* const kOp = "HandleSuccess";
  if (!request) {
    ZD_LOG_ERROR(kOp, "current_request_ is null");
    return;
  }
  if (request->GetEnvironment() != setting_->GetLogicEnvironment()) {
    EndWithFailure(request, kCodeEnvironmentChanged);
    return;
  }
  if (request->GetUserId() != setting_->GetUserId()) {
    EndWithFailure(request, kCodeUserChanged);
    return;
  }
  PullResponse response;
  RequestFailure failure;
  // Opening the answer may fill `failure`, which then passes to the request unchanged instead of
  // the code's default cause.
  const int32_t code = OpenPullAnswer(data, aes_key, &response, &failure);
  if (code != kCodeSuccess) {
    EndWithFailure(request, code, std::move(failure));
    return;
  }
  // The request stays current (so no other starts) while its answer is
  // applied and the data listeners hear of it; no lock is held meanwhile.
  // An answer the data store refuses has changed nothing; its request ends as
  // an undecodable answer rather than a success.
  if (!data_manager_->HandleResponseData(response)) {
    EndWithFailure(request, kCodeUndecodable);
    return;
  }
  // The warning fires only for a full pull that answered no entries while the cache is also empty.
  if (response.configs.empty() && data_manager_->IsEmpty() &&
      dynamic_cast<ZendraRequestForFull*>(request.get()) != nullptr) {
    // Succeeds, yet the client holds nothing: most often ids the server has
    // no space for, which would otherwise go unnoticed.
    ZD_LOG_WARN(kOp,
                "Full pull answered no configuration at all: the server holds no entries for "
                "app_id=[%s] system_id=[%d] env=[%s] target=[%d]",
                setting_->GetAppId().c_str(), setting_->GetSystemId(),
                setting_->GetLogicEnvironment().c_str(), setting_->GetTarget());
  }
  // Listener values come only from update entries that pass DataManager's key filter and decode,
  // plus copies of cached records for unchanged entries. Deletes and any other op add nothing.
  std::vector<std::shared_ptr<ZendraData>> values;
  for (const auto& config : response.configs) {
    if (config.op == Config::kOpUpdate) {
      if (!DataManager::IsStorableKey(config.key)) continue;
      auto value = std::make_shared<ZendraData>(config.key);
      // A value that fails to decode is left out here; the decoder has already logged it.
      if (DecodeZendraDataFromConfig(config, value.get())) values.push_back(std::move(value));
    } else if (config.op == Config::kOpUnchanged) {
      if (auto cached = data_manager_->GetDataByKey(config.key)) {
        // A fresh copy is handed out, so the cached record itself never leaves the store.
        values.push_back(std::make_shared<ZendraData>(*cached));
      }
    }
  }
  // False when the request stopped being current while the answer was applied, for example when
  // ClearRequestQueue ran meanwhile. That request has already heard OnFail.
  if (!EndWithSuccess(request, response.interval, std::move(values))) {
    ZD_LOG_ERROR(kOp, "current_request_ was modified to null before OnSuccess");
  }
}

// The one gate through which a running request ends. Only the caller that finds `request` still
// current clears it, so each request hears exactly one of OnSuccess or OnFail.
bool RequestManager::TakeCurrent(const std::shared_ptr<IZendraRequest>& request) {
  platform::MutexLock lock(&mutex_);
  if (!request || current_request_ != request) return false;
  current_request_.reset();
  is_running_request_ = false;
  return true;
}

bool RequestManager::EndWithSuccess(const std::shared_ptr<IZendraRequest>& request,
                                    int32_t interval,
                                    std::vector<std::shared_ptr<ZendraData>> values) {
  // The listener is called after the lock is released.
  if (!TakeCurrent(request)) return false;
  request->OnSuccess(interval, std::move(values));
  return true;
}

bool RequestManager::EndWithFailure(const std::shared_ptr<IZendraRequest>& request, int32_t code,
                                    RequestFailure failure) {
  if (!TakeCurrent(request)) return false;
  // A network that leaves the cause out still gives the code's.
  if (failure.kind == FailureKind::kNone) failure = FailureForCode(code);
  const ScopedRequestFailure scope(failure);
  request->OnFail(code);
  return true;
}

}  // namespace zendra
