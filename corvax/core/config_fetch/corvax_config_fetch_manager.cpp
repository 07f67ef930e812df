/*
 * Wraps the remote configuration client: it builds the client's settings from the hub parameters,
 * starts it, and turns its callback answers into completions that run once. Each network request
 * parks its completion in a slot, schedules a deadline on the watchdog's mailbox, and has the
 * client's callback post the answer to that mailbox. Whichever of the deadline and the answer
 * takes the slot first completes it, and an answer also cancels the timer. Cached reads go
 * straight to the client's local store once its local data is ready. Listeners and custom
 * properties sit behind their own mutexes and are copied before use.
 */
#include "corvax/core/config_fetch/corvax_config_fetch_manager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "corvax/core/Util/corvax_host_call.h"
#include "corvax/core/config_fetch/corvax_completion_slot.h"
#include "corvax/core/config_fetch/corvax_data_change_listener.h"
#include "corvax/core/config_fetch/corvax_fetch_watchdog.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_mediator_center.h"
#include "corvax/core/model/corvax_error_code.h"
#include "zendra/core/dependency_injector.h"
#include "zendra/core/log_impl.h"
#include "zendra/zendra_mgr/zendra_service.h"

namespace {

// A fixed origin for every forwarded client log line, so all of them appear under one source, line
// and function whatever the client's own origin was.
constexpr const char* kForwardSource = "corvax/core/config_fetch/corvax_config_fetch_manager";
constexpr int32_t kForwardLine = 59;
constexpr const char* kForwardFunction = "CorvaxConfigFetchManager::clientLogForward";

CorvaxErrorPtr noAnswerError(const char* what) {
  return CorvaxError::errorWithCode(CorvaxConfigFetchManager::kNoAnswerCode, what);
}

CorvaxErrorPtr sceneError(int32_t code) {
  return CorvaxError::errorWithDomain(
      kCorvaxLocalResErrorDomain, code,
      {{"LocalizedDescription", "RequestBatchRemoteDataByScene fail"}});
}

// An entry with null data or an empty value yields no item, so such keys drop out of both lookups
// and maps.
CorvaxConfigItemPtr itemFromEntry(const std::shared_ptr<zendra::ZendraData>& data) {
  if (!data || data->config_value.empty()) return nullptr;
  return std::make_shared<CorvaxConfigItem>(data->config_value);
}

using FetchSlot = CorvaxCompletionSlot<CorvaxConfigFetchManager::FetchCompletion>;
using SceneSlot = CorvaxCompletionSlot<CorvaxConfigFetchManager::SceneCompletion>;
using FullSlot = CorvaxCompletionSlot<std::function<void(bool)>>;

}  // namespace

// The client keeps its local-data listeners alive; a proxy with a weak
// reference keeps the client from keeping the manager (and itself) alive.
class CorvaxConfigFetchManager::InitListenerProxy : public zendra::ILocalDataInitListener {
 public:
  explicit InitListenerProxy(std::weak_ptr<CorvaxConfigFetchManager> owner)
      : owner_(std::move(owner)) {}
  // Once the manager is gone, lock() fails and the notice is dropped.
  void OnLocalDataInitComplete(int32_t code) override {
    if (auto owner = owner_.lock()) owner->OnLocalDataInitComplete(code);
  }

 private:
  std::weak_ptr<CorvaxConfigFetchManager> owner_;
};

zendra::ZendraConfig CorvaxConfigFetchManager::buildZendraConfig(const CorvaxParam& param,
                                                                 const CorvaxAppInfo& appInfo) {
  zendra::ZendraConfig config;
  config.system_id = kSystemId;
  config.platform = param.platform;
  // For example, env "test" gives "1", "online" gives an empty value, and any other env such as
  // "pre" is passed on as it is.
  if (appInfo.env == "test") {
    config.logic_environment = "1";
  } else if (appInfo.env == "online") {
    config.logic_environment.clear();
  } else {
    config.logic_environment = appInfo.env;
  }
  config.app_id = appInfo.appId;
  config.app_key = appInfo.appKey;
  // Any nonzero target becomes 1.
  config.target = appInfo.target != 0 ? 1 : 0;
  // Both the user ID and ondrix are taken from param.ondrix.
  config.user_id = param.ondrix;
  config.ondrix = param.ondrix;
  config.app_version = param.appVersion;
  config.os_version = param.systemVersion;
  // Only 1 and 2 are kept; any other value, such as 3 or -1, becomes 0.
  config.host_environment =
      (param.hostEnvironment == 1 || param.hostEnvironment == 2) ? param.hostEnvironment : 0;
  config.is_debug_package = param.isDebugPackage;
  return config;
}

int64_t CorvaxConfigFetchManager::parseSceneId(const std::string& sceneId) {
  size_t used = 0;
  // std::stoll throws invalid_argument when no number starts the string and out_of_range when the
  // number exceeds int64_t. Leading whitespace is skipped, so " 12" passes while "12 " throws.
  const int64_t scene = std::stoll(sceneId, &used, 10);
  // "12abc" would otherwise quietly ask for scene 12.
  if (used != sceneId.size()) throw std::invalid_argument("stoll");
  return scene;
}

// A null param or appInfo is replaced by a default-constructed one, so the rest of the manager
// never has to check them.
CorvaxConfigFetchManager::CorvaxConfigFetchManager(std::shared_ptr<CorvaxParam> param,
                                                   std::shared_ptr<CorvaxAppInfo> appInfo)
    : param_(param ? std::move(param) : std::make_shared<CorvaxParam>()),
      appInfo_(appInfo ? std::move(appInfo) : std::make_shared<CorvaxAppInfo>()),
      config_(buildZendraConfig(*param_, *appInfo_)),
      service_(std::make_shared<zendra::ZendraService>()),
      watchdog_(std::make_unique<CorvaxFetchWatchdog>()) {
  std::shared_ptr<CorvaxLogMediator> logMediator;
  if (auto center = param_->mediatorCenter()) logMediator = center->logMediator();
  auto clientLog = std::make_shared<zendra::LogImpl>();
  // The sink captures the log mediator and ignores the client's level, so every line is forwarded
  // at Warn.
  clientLog->SetLevelLogSink([logMediator](int32_t, const std::string& message) {
    // A hub without a logger stays silent.
    if (!logMediator || !logMediator->hasLogger()) return;
    // The decrypted answer holds the items' file keys.
    logMediator->log(ZOLTLogLevel::Warn, kForwardSource, kForwardLine, kForwardFunction,
                     CorvaxDataChangeListener::loggableLine(message));
  });
  zendra::DependencyInjector injector;
  injector.log = clientLog;
  // Readiness is fixed here: when Init fails, every request below completes at once with an error
  // instead of asking the client.
  serviceReady_ = service_->Init(param_->kvRootPath, config_, injector);
  if (!serviceReady_) {
    CORVAX_LOG_ERROR("configuration client init failed for " + appInfo_->appDescription() +
                     "; every fetch ends with an error");
  }
}

CorvaxConfigFetchManager::~CorvaxConfigFetchManager() {
  // The client first, so no answer arrives any more; then the watchdog, which
  // ends every request still waiting.
  service_->Destroy();
  service_.reset();
  watchdog_.reset();
}

void CorvaxConfigFetchManager::start() {
  service_->AddDataChangeListener(std::make_shared<CorvaxDataChangeListener>());
  // weak_from_this works only when the manager is owned by a shared_ptr. initProxy_ keeps the
  // proxy alive for as long as the manager lives.
  initProxy_ = std::make_shared<InitListenerProxy>(weak_from_this());
  service_->AddLocalDataInitListener(initProxy_);
  std::weak_ptr<CorvaxConfigFetchManager> weakSelf = weak_from_this();
  // The first full pull; once it is answered, each refresh listener gets the full map.
  requestFull([weakSelf](bool answered) {
    // A pull that was never answered has not pulled anything.
    if (!answered) return;
    std::vector<std::pair<std::shared_ptr<CorvaxResRefreshListener>, ConfigMap>> calls;
    // The manager reference ends with this statement, so the host listeners are called without
    // holding it.
    if (auto self = weakSelf.lock()) calls = self->allPulledAnnouncements();
    for (const auto& call : calls) {
      corvaxCallHost("a refresh listener",
                     [&] { call.first->onResConfigInfoPullTypeAllFinished(call.second); });
    }
  });
}

void CorvaxConfigFetchManager::OnLocalDataInitComplete(int32_t code) {
  // Set whatever the code is, failures included; until then remoteConfigForId answers null.
  localDataReady_.store(1);
  CORVAX_LOG_DEBUG("OnLocalDataInitComplete error_code: " + std::to_string(code));
}

void CorvaxConfigFetchManager::addListener(
    const std::shared_ptr<CorvaxResRefreshListener>& listener) {
  if (!listener) return;
  platform::MutexLock guard(&listenerMutex_);
  // Listeners are compared by pointer, so adding the same listener twice keeps a single entry.
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void CorvaxConfigFetchManager::removeListener(
    const std::shared_ptr<CorvaxResRefreshListener>& listener) {
  if (!listener) return;
  platform::MutexLock guard(&listenerMutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void CorvaxConfigFetchManager::setCustomPropertyValue(const std::string& value,
                                                      const std::string& key) {
  // An empty key or value is ignored, so a property cannot be cleared this way; setting a key
  // again overwrites its value.
  if (value.empty() || key.empty()) return;
  platform::MutexLock guard(&customMutex_);
  customProperties_[key] = value;
}

std::map<std::string, std::string> CorvaxConfigFetchManager::customPropertiesCopy() const {
  platform::MutexLock guard(&customMutex_);
  return customProperties_;
}

void CorvaxConfigFetchManager::setRequestTimeout(std::chrono::milliseconds timeout) {
  // Read when each request is scheduled, so a change affects only later requests. For example,
  // 5000 ms makes deadline() now plus 5 seconds.
  timeoutMs_.store(timeout.count());
}

std::chrono::steady_clock::time_point CorvaxConfigFetchManager::deadline() const {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_.load());
}

CorvaxConfigFetchManager::ConfigMap CorvaxConfigFetchManager::allConfigDict() {
  ConfigMap configs;
  for (const auto& entry : service_->SyncGetZendraAllDataMap()) {
    if (auto item = itemFromEntry(entry.second)) configs[entry.first] = item;
  }
  return configs;
}

CorvaxConfigItemPtr CorvaxConfigFetchManager::remoteConfigForId(const std::string& resId) {
  // Before local data is ready, nothing is read from the client, so the cached modes fall through
  // to a request.
  if (localDataReady_.load() == 0) return nullptr;
  return itemFromEntry(service_->SyncGetZendraDataByKey(resId));
}

void CorvaxConfigFetchManager::fetchConfig(const std::string& resId, const std::string& taskId,
                                           CorvaxLoadMode mode, FetchCompletion completion) {
  if (!completion) completion = [](const CorvaxConfigItemPtr&, const CorvaxErrorPtr&) {};
  // Task mode never makes a request.
  if (mode == CorvaxLoadMode::Task) {
    // The client can only ask for the current version; a task version is
    // either that one or unknown here.
    CorvaxConfigItemPtr item = remoteConfigForId(resId);
    // A task matches only when the current item carries that task ID; otherwise the caller gets an
    // empty-answer error.
    if (item && item->taskId == taskId) {
      completion(item, nullptr);
    } else {
      CORVAX_LOG_WARN("no configuration for task " + taskId + " of " + resId);
      completion(nullptr, CorvaxError::errorWithCode(kCorvaxErrorEmptyAnswer, "接口返回数据为空"));
    }
    return;
  }
  // Every mode except RealTimeUpdate answers from the local store when it has the resource, on the
  // caller's thread and without a request.
  if (mode != CorvaxLoadMode::RealTimeUpdate) {
    if (CorvaxConfigItemPtr item = remoteConfigForId(resId)) {
      completion(item, nullptr);
      return;
    }
  }
  if (!serviceReady_) {
    completion(nullptr, noAnswerError("fetchConfigWithResId"));
    return;
  }
  auto slot = std::make_shared<FetchSlot>(std::move(completion));
  const auto& mailbox = watchdog_->mailbox();
  // The deadline captures only the slot and the ID, not the manager.
  slot->setTimerId(mailbox->schedule(deadline(), [slot, resId] {
    if (auto done = slot->take()) {
      CORVAX_LOG_ERROR("fetchConfigWithResId " + resId + " got no answer in time");
      done(nullptr, noAnswerError("fetchConfigWithResId"));
    }
  }));
  std::weak_ptr<CorvaxConfigFetchManager> weakSelf = weak_from_this();
  std::weak_ptr<CorvaxFetchWatchdog::Mailbox> weakMailbox = mailbox;
  service_->RequestSingleRemoteDataByKey(
      resId, customPropertiesCopy(),
      [weakSelf, weakMailbox, slot, resId](
          int32_t code, int32_t, const std::vector<std::shared_ptr<zendra::ZendraData>>&) {
        // A mailbox that is gone means the watchdog has ended, so the answer is dropped.
        auto box = weakMailbox.lock();
        if (!box) return;
        box->post([weakSelf, weakMailbox, slot, resId, code] {
          auto self = weakSelf.lock();
          if (!self) return;
          // Taking the slot decides the race with the deadline; cancelling the timer afterwards
          // only spares it a run that would find the slot empty.
          auto done = slot->take();
          if (!done) return;
          if (auto current = weakMailbox.lock()) current->cancel(slot->timerId());
          // The client has stored the answer by now.
          CorvaxConfigItemPtr item = self->remoteConfigForId(resId);
          // Let go first: if the caller drops the hub on completion, the hub
          // then ends on the caller's thread, not here.
          self.reset();
          // The client's code is passed on as it is, and the answer's own values are ignored in
          // favour of the local store's copy.
          done(item, CorvaxError::errorWithCode(code, "fetchConfigWithResId"));
        });
      });
}

void CorvaxConfigFetchManager::fetchScene(const std::string& sceneId, SceneCompletion completion) {
  // Parsed before anything else, so a bad ID throws to the caller and the completion is never
  // called.
  const int64_t scene = parseSceneId(sceneId);
  if (!completion) completion = [](const std::vector<std::string>&, const CorvaxErrorPtr&) {};
  if (!serviceReady_) {
    completion({}, sceneError(kNoAnswerCode));
    return;
  }
  auto slot = std::make_shared<SceneSlot>(std::move(completion));
  const auto& mailbox = watchdog_->mailbox();
  slot->setTimerId(mailbox->schedule(deadline(), [slot, sceneId] {
    if (auto done = slot->take()) {
      CORVAX_LOG_ERROR("RequestBatchRemoteDataByScene " + sceneId + " got no answer in time");
      done({}, sceneError(kNoAnswerCode));
    }
  }));
  std::weak_ptr<CorvaxFetchWatchdog::Mailbox> weakMailbox = mailbox;
  service_->RequestBatchRemoteDataByScene(
      scene, customPropertiesCopy(),
      [weakMailbox, slot](int32_t code, int32_t,
                          const std::vector<std::shared_ptr<zendra::ZendraData>>& values) {
        // values is only borrowed for this call, so its keys are copied out before the work is
        // posted; null values and empty keys are skipped.
        std::vector<std::string> keys;
        for (const auto& value : values) {
          if (value && !value->key.empty()) keys.push_back(value->key);
        }
        auto box = weakMailbox.lock();
        if (!box) return;
        box->post([weakMailbox, slot, code, keys] {
          auto done = slot->take();
          if (!done) return;
          if (auto current = weakMailbox.lock()) current->cancel(slot->timerId());
          // A code of zero or below counts as success. For example, 0 gives no error, while 3
          // gives a scene error carrying 3.
          done(keys, code <= 0 ? nullptr : sceneError(code));
        });
      });
}

void CorvaxConfigFetchManager::updateAllConfigs(ConfigsCompletion completion) {
  std::weak_ptr<CorvaxConfigFetchManager> weakSelf = weak_from_this();
  // The answered flag is ignored: after an answer, a deadline or an unready client alike, the
  // completion gets whatever the local store holds, which may be nothing.
  requestFull([weakSelf, completion = std::move(completion)](bool) {
    // Without a completion the pull still happens; only the answer is skipped.
    if (!completion) return;
    std::map<std::string, CorvaxModelPtr> models;
    // A manager torn down meanwhile still owes its caller the one answer.
    if (auto self = weakSelf.lock()) {
      // Each configuration item is stored as a model pointer, keyed by resource ID.
      for (const auto& entry : self->allConfigDict()) models[entry.first] = entry.second;
    }
    completion(models);
  });
}

void CorvaxConfigFetchManager::requestFull(std::function<void(bool answered)> done) {
  // Without a ready client, done runs at once on the caller's thread.
  if (!serviceReady_) {
    done(false);
    return;
  }
  auto slot = std::make_shared<FullSlot>(std::move(done));
  const auto& mailbox = watchdog_->mailbox();
  // The timer of the full pull carries only the slot, with no reference to the manager.
  slot->setTimerId(mailbox->schedule(deadline(), [slot] {
    if (auto finish = slot->take()) {
      CORVAX_LOG_ERROR("RequestFullRemoteData got no answer in time");
      finish(false);
    }
  }));
  std::weak_ptr<CorvaxFetchWatchdog::Mailbox> weakMailbox = mailbox;
  service_->RequestFullRemoteData(
      customPropertiesCopy(),
      [weakMailbox, slot](int32_t, int32_t,
                          const std::vector<std::shared_ptr<zendra::ZendraData>>&) {
        auto box = weakMailbox.lock();
        if (!box) return;
        box->post([weakMailbox, slot] {
          auto finish = slot->take();
          if (!finish) return;
          if (auto current = weakMailbox.lock()) current->cancel(slot->timerId());
          // Any answer counts as answered, whatever the client's code.
          finish(true);
        });
      });
}

std::vector<
    std::pair<std::shared_ptr<CorvaxResRefreshListener>, CorvaxConfigFetchManager::ConfigMap>>
CorvaxConfigFetchManager::allPulledAnnouncements() {
  std::vector<std::shared_ptr<CorvaxResRefreshListener>> listeners;
  {
    platform::MutexLock guard(&listenerMutex_);
    // Copied so that the listener lock is not held while maps are built or listeners run.
    listeners = listeners_;
  }
  // Each listener gets its own fresh map, as a later pull may have landed.
  std::vector<std::pair<std::shared_ptr<CorvaxResRefreshListener>, ConfigMap>> calls;
  calls.reserve(listeners.size());
  for (const auto& listener : listeners) calls.emplace_back(listener, allConfigDict());
  return calls;
}
