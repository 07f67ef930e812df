#include "corvax/corvax_center.h"

#include <exception>
#include <utility>

#include "corvax/core/download/corvax_file_downloader.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/log/corvax_log_hold.h"
#include "corvax/core/mediator/corvax_active_param.h"

CorvaxCenter& CorvaxCenter::sharedInstance() {
  static CorvaxCenter* const instance = new CorvaxCenter();  // lives until the process ends
  return *instance;
}

void CorvaxCenter::initSDK(const std::shared_ptr<CorvaxParam>& param) {
  if (!param) return;
  param->initMediatorCenter();
  {
    std::lock_guard<std::mutex> guard(paramMutex_);
    param_ = param;
  }
  CorvaxActiveParam::set(param);
  CorvaxFileDownloader::sharedInstance()->setHubParam(param);
  initialized_ = true;
}

std::shared_ptr<CorvaxParam> CorvaxCenter::param() const {
  std::lock_guard<std::mutex> guard(paramMutex_);
  return param_;
}

std::shared_ptr<Corvax> CorvaxCenter::corvaxWithAppId(const std::string& appId,
                                                      const std::string& appKey,
                                                      const std::string& env) {
  return corvaxWithAppId(appId, appKey, env, CorvaxTargetApp, std::make_shared<CorvaxExtraParam>());
}

std::shared_ptr<Corvax> CorvaxCenter::corvaxWithAppId(
    const std::string& appId, const std::string& appKey, const std::string& env,
    const std::shared_ptr<CorvaxExtraParam>& extraParam) {
  return corvaxWithAppId(appId, appKey, env, CorvaxTargetApp, extraParam);
}

std::shared_ptr<Corvax> CorvaxCenter::corvaxWithAppId(const std::string& appId,
                                                      const std::string& appKey,
                                                      const std::string& env, CorvaxTarget target) {
  return corvaxWithAppId(appId, appKey, env, target, std::make_shared<CorvaxExtraParam>());
}

std::shared_ptr<Corvax> CorvaxCenter::corvaxWithAppId(
    const std::string& appId, const std::string& appKey, const std::string& env,
    CorvaxTarget target, const std::shared_ptr<CorvaxExtraParam>& extraParam) {
  std::shared_ptr<CorvaxParam> shared = param();
  if (!shared || appId.empty() || env.empty()) return nullptr;
  auto appInfo = std::make_shared<CorvaxAppInfo>();
  appInfo->appId = appId;
  appInfo->appKey = appKey;
  appInfo->target = target;
  appInfo->env = env;
  appInfo->extraParam = extraParam ? extraParam : std::make_shared<CorvaxExtraParam>();
  const std::string key = appInfo->storageId();

  CorvaxLogHold hold;  // entries reach the logger once the lock is let go
  std::lock_guard<std::mutex> guard(registryMutex_);
  auto it = registry_.find(key);
  if (it != registry_.end()) return it->second;
  // Each hub works on its own copy: destroying it must not take the
  // process's services away from the next hub.
  auto hubParam = std::make_shared<CorvaxParam>(*shared);
  std::shared_ptr<Corvax> hub;
  // A hub whose injected services are missing cannot be built; that is the
  // host's error to hear, never an exception thrown through this call.
  try {
    hub = std::make_shared<Corvax>(hubParam, appInfo);
  } catch (const std::exception& e) {
    CORVAX_LOG_ERROR("Hub not created for " + appInfo->appDescription() + ": " + e.what());
    return nullptr;
  } catch (...) {
    CORVAX_LOG_ERROR("Hub not created for " + appInfo->appDescription());
    return nullptr;
  }
  registry_.emplace(key, hub);
  return hub;
}

void CorvaxCenter::destorySDK() {
  std::map<std::string, std::shared_ptr<Corvax>> hubs;
  {
    std::lock_guard<std::mutex> guard(registryMutex_);
    hubs.swap(registry_);
  }
  // Unlocked: ending the hubs' loads calls the hosts' completions, which may
  // ask the center for a hub again.
  for (auto& entry : hubs) entry.second->Destroy();
}
