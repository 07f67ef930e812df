#ifndef CORVAX_CORVAX_CENTER_H_
#define CORVAX_CORVAX_CENTER_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "corvax/core/model/corvax_extra_param.h"
#include "corvax/core/model/corvax_param.h"
#include "corvax/core/model/corvax_target.h"
#include "corvax/corvax.h"
#include "platform/vantry_export.h"

// The process-wide registry: takes the parameters once and hands out one
// hub per application ID, target and environment.
class VANTRY_API CorvaxCenter {
 public:
  // Created on first use; lives until the process ends.
  static CorvaxCenter& sharedInstance();

  // Does not judge the parameters; call checkValid() first for a verdict.
  // The center keeps param and builds its mediator center; a later call
  // replaces both. Inject a logger: every hub logs. Null is ignored.
  void initSDK(const std::shared_ptr<CorvaxParam>& param);
  bool isInitialized() const { return initialized_.load(); }
  // Null before initSDK.
  std::shared_ptr<CorvaxParam> param() const;

  // The hub for (appId, target, env), created on first request; later
  // calls return the same hub whatever appKey or extraParam they carry.
  // target defaults to CorvaxTargetApp. Null before initSDK, for an empty
  // appId or env, or when the hub cannot be built (an injected service it
  // needs is missing: the reason goes to the logger). Callers share
  // ownership with the registry.
  std::shared_ptr<Corvax> corvaxWithAppId(const std::string& appId, const std::string& appKey,
                                          const std::string& env);
  std::shared_ptr<Corvax> corvaxWithAppId(const std::string& appId, const std::string& appKey,
                                          const std::string& env,
                                          const std::shared_ptr<CorvaxExtraParam>& extraParam);
  std::shared_ptr<Corvax> corvaxWithAppId(const std::string& appId, const std::string& appKey,
                                          const std::string& env, CorvaxTarget target);
  std::shared_ptr<Corvax> corvaxWithAppId(const std::string& appId, const std::string& appKey,
                                          const std::string& env, CorvaxTarget target,
                                          const std::shared_ptr<CorvaxExtraParam>& extraParam);

  // Destroys and forgets every hub; the parameters stay. Hubs still held by
  // callers are unusable; asking again builds fresh ones.
  void destorySDK();

 private:
  CorvaxCenter() = default;

  mutable std::mutex paramMutex_;
  std::shared_ptr<CorvaxParam> param_;
  std::atomic<bool> initialized_{false};
  std::mutex registryMutex_;
  std::map<std::string, std::shared_ptr<Corvax>> registry_;
};

#endif  // CORVAX_CORVAX_CENTER_H_
