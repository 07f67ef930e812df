#ifndef CORVAX_CORE_CONFIG_FETCH_CORVAX_CONFIG_FETCH_MANAGER_H_
#define CORVAX_CORE_CONFIG_FETCH_CORVAX_CONFIG_FETCH_MANAGER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvax/core/local/corvax_remote_config_source.h"
#include "corvax/core/local/corvax_res_refresh_listener.h"
#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/model/corvax_error.h"
#include "corvax/core/model/corvax_load_mode.h"
#include "corvax/core/model/corvax_model.h"
#include "corvax/core/model/corvax_param.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "zendra/core/i_local_data_init_listener.h"
#include "zendra/core/zendra_config.h"

namespace zendra {
class ZendraService;
}
class CorvaxFetchWatchdog;

// Connects one hub to its own configuration client: each entry of system
// 10010 is one resource, keyed by resource ID, valued by the item's JSON.
//
// Lock order: customMutex_ and listenerMutex_ are never held together, nor
// while the client, a listener or a completion is called; the watchdog's
// mailbox lock is taken only inside the mailbox.
class CorvaxConfigFetchManager : public zendra::ILocalDataInitListener,
                                 public CorvaxRemoteConfigSource,
                                 public std::enable_shared_from_this<CorvaxConfigFetchManager> {
 public:
  using ConfigMap = std::map<std::string, CorvaxConfigItemPtr>;
  using FetchCompletion = std::function<void(const CorvaxConfigItemPtr&, const CorvaxErrorPtr&)>;
  using SceneCompletion =
      std::function<void(const std::vector<std::string>&, const CorvaxErrorPtr&)>;
  using ConfigsCompletion = std::function<void(std::map<std::string, CorvaxModelPtr>)>;

  static constexpr int32_t kSystemId = 10010;
  // Code of a request that was refused or not answered within the wait.
  static constexpr int32_t kNoAnswerCode = 200;
  static constexpr std::chrono::milliseconds kDefaultRequestTimeout{60000};

  // Opens the client's store under kvRootPath; no request is made yet.
  CorvaxConfigFetchManager(std::shared_ptr<CorvaxParam> param,
                           std::shared_ptr<CorvaxAppInfo> appInfo);
  ~CorvaxConfigFetchManager() override;
  CorvaxConfigFetchManager(const CorvaxConfigFetchManager&) = delete;
  CorvaxConfigFetchManager& operator=(const CorvaxConfigFetchManager&) = delete;

  // Registers the listeners and starts the first full pull; once, after
  // construction.
  void start();

  void OnLocalDataInitComplete(int32_t code) override;

  void addListener(const std::shared_ptr<CorvaxResRefreshListener>& listener)
      EXCLUDES(listenerMutex_);
  void removeListener(const std::shared_ptr<CorvaxResRefreshListener>& listener)
      EXCLUDES(listenerMutex_);
  void setCustomPropertyValue(const std::string& value, const std::string& key)
      EXCLUDES(customMutex_);

  ConfigMap allConfigDict();
  CorvaxConfigItemPtr remoteConfigForId(const std::string& resId) override;

  // Every completion below runs exactly once, on the manager's own thread
  // when the server was asked, else on the caller's.
  void fetchConfig(const std::string& resId, const std::string& taskId, CorvaxLoadMode mode,
                   FetchCompletion completion) EXCLUDES(customMutex_);
  // Throws std::invalid_argument or std::out_of_range for a scene ID that is
  // no 64-bit decimal number.
  void fetchScene(const std::string& sceneId, SceneCompletion completion) EXCLUDES(customMutex_);
  void updateAllConfigs(ConfigsCompletion completion) EXCLUDES(customMutex_);

  // How long a request may stay unanswered; applies to later requests.
  void setRequestTimeout(std::chrono::milliseconds timeout);

  const zendra::ZendraConfig& zendraConfig() const { return config_; }
  bool isLocalDataReady() const { return localDataReady_.load() != 0; }

  static zendra::ZendraConfig buildZendraConfig(const CorvaxParam& param,
                                                const CorvaxAppInfo& appInfo);
  static int64_t parseSceneId(const std::string& sceneId);

 private:
  class InitListenerProxy;

  std::map<std::string, std::string> customPropertiesCopy() const EXCLUDES(customMutex_);
  void requestFull(std::function<void(bool answered)> done) EXCLUDES(customMutex_);
  // Listeners and what each is told once the first full pull is in; called
  // outside the listener lock.
  std::vector<std::pair<std::shared_ptr<CorvaxResRefreshListener>, ConfigMap>>
  allPulledAnnouncements() EXCLUDES(listenerMutex_);
  std::chrono::steady_clock::time_point deadline() const;

  std::atomic<int32_t> localDataReady_{0};
  std::shared_ptr<CorvaxParam> param_;
  std::shared_ptr<CorvaxAppInfo> appInfo_;
  zendra::ZendraConfig config_;
  std::shared_ptr<zendra::ZendraService> service_;
  // Set by the constructor only.
  bool serviceReady_ = false;
  mutable platform::Mutex customMutex_;
  std::map<std::string, std::string> customProperties_ GUARDED_BY(customMutex_);
  platform::Mutex listenerMutex_;
  std::vector<std::shared_ptr<CorvaxResRefreshListener>> listeners_ GUARDED_BY(listenerMutex_);
  std::shared_ptr<InitListenerProxy> initProxy_;
  std::atomic<int64_t> timeoutMs_{kDefaultRequestTimeout.count()};
  // Last member: destroyed first, so pending requests end while the rest
  // is still in place.
  std::unique_ptr<CorvaxFetchWatchdog> watchdog_;
};

#endif  // CORVAX_CORE_CONFIG_FETCH_CORVAX_CONFIG_FETCH_MANAGER_H_
