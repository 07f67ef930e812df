#ifndef CORVAX_CORVAX_H_
#define CORVAX_CORVAX_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvax/core/local/corvax_res_refresh_listener.h"
#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/model/corvax_error.h"
#include "corvax/core/model/corvax_load_mode.h"
#include "corvax/core/model/corvax_local_res_status.h"
#include "corvax/core/model/corvax_model.h"
#include "corvax/core/model/corvax_param.h"
#include "platform/vantry_export.h"

class CorvaxConfigFetchManager;
class CorvaxResLoader;
class CorvaxResBatchLoader;
class CorvaxSceneResLoader;
class CorvaxLocalResManager;
class CorvaxLocalResStatusChecker;

// One resource hub per application identity. Single loads return at once and
// complete on worker threads; batch and scene loads block the caller until
// every resource has completed.
class VANTRY_API Corvax {
 public:
  using ProgressBlock = std::function<void(float)>;
  using CompletionBlock = std::function<void(bool success, CorvaxErrorPtr error, CorvaxModelPtr)>;
  using BatchProgressBlock = std::function<void(uint32_t finished, uint32_t total, float fraction)>;
  using BatchCompletionBlock =
      std::function<void(bool success, std::map<std::string, CorvaxErrorPtr> errors,
                         std::map<std::string, CorvaxModelPtr> models)>;
  using ConfigsCompletionBlock = std::function<void(std::map<std::string, CorvaxModelPtr>)>;

  // Builds every component, loads the stores and runs the start-up clean.
  Corvax(const std::shared_ptr<CorvaxParam>& param, const std::shared_ptr<CorvaxAppInfo>& appInfo);
  ~Corvax();
  Corvax(const Corvax&) = delete;
  Corvax& operator=(const Corvax&) = delete;

  void loadWithId(const std::string& resId, ProgressBlock progress, CompletionBlock completion);
  void loadLatestWithId(const std::string& resId, ProgressBlock progress,
                        CompletionBlock completion);
  void loadRealtimeLatestWithId(const std::string& resId, ProgressBlock progress,
                                CompletionBlock completion);
  void preloadLatestWithId(const std::string& resId, ProgressBlock progress,
                           CompletionBlock completion);
  void loadSpecificWithResId(const std::string& resId, const std::string& taskId,
                             ProgressBlock progress, CompletionBlock completion);
  void fetchResConfigWithId(const std::string& resId, const CompletionBlock& completion);
  CorvaxModelPtr fetchedResConfigWithId(const std::string& resId);
  bool cancelDownloadWithId(const std::string& resId);

  void batchLoadWithIds(const std::vector<std::string>& ids, const BatchProgressBlock& progress,
                        const BatchCompletionBlock& completion);
  void batchLoadLatestWithIds(const std::vector<std::string>& ids,
                              const BatchProgressBlock& progress,
                              const BatchCompletionBlock& completion);
  void prebatchLoadLatestWithIds(const std::vector<std::string>& ids,
                                 const BatchProgressBlock& progress,
                                 const BatchCompletionBlock& completion);
  void batchLoadSpecificWithResAndTaskIdMap(const std::map<std::string, std::string>& resAndTaskIds,
                                            const BatchProgressBlock& progress,
                                            const BatchCompletionBlock& completion);
  void batchLoadWithSceneId(const std::string& sceneId, const BatchProgressBlock& progress,
                            const BatchCompletionBlock& completion);
  void batchLoadLatestWithSceneId(const std::string& sceneId, const BatchProgressBlock& progress,
                                  const BatchCompletionBlock& completion);
  void batchFetchResConfigWithIds(const std::vector<std::string>& ids,
                                  const BatchCompletionBlock& completion);

  CorvaxModelPtr resWithId(const std::string& resId);
  CorvaxModelPtr resWithId(const std::string& resId, bool needValidate);
  CorvaxModelPtr resWithId(const std::string& resId, bool needValidate, int32_t* errorCode);
  CorvaxModelPtr latestResWithId(const std::string& resId);
  CorvaxModelPtr latestResWithId(const std::string& resId, bool needValidate);
  CorvaxModelPtr specificResWithResId(const std::string& resId, const std::string& taskId);
  CorvaxModelPtr specificResWithResId(const std::string& resId, const std::string& taskId,
                                      bool needValidate);
  bool isValidResFileWithModel(const CorvaxModelPtr& model);
  CorvaxLocalResStatus resStatusWithId(const std::string& resId);

  void deleteWithId(const std::string& resId);
  void deleteWithModel(const CorvaxModelPtr& model);
  void deleteAll();
  void unlockWithId(const std::string& resId);

  void addResRefreshListener(const std::shared_ptr<CorvaxResRefreshListener>& listener);
  void removeResRefreshListener(const std::shared_ptr<CorvaxResRefreshListener>& listener);
  void setCustomPropertyValue(const std::string& value, const std::string& key);
  std::map<std::string, CorvaxConfigItemPtr> allCorvaxConfigDict();
  void updateAllConfigsWithCompleted(ConfigsCompletionBlock completion);

  // Drops every component; the hub is unusable afterwards.
  void Destroy();

  std::shared_ptr<CorvaxAppInfo> appInfo() const { return appInfo_; }

 private:
  struct Parts;
  // A copy of the components taken under the lock, so a concurrent Destroy
  // cannot pull them away mid-call.
  std::shared_ptr<Parts> parts() const;
  CorvaxModelPtr localResWithId(const std::string& resId, const std::string& taskId,
                                CorvaxLoadMode mode, bool needValidate, int32_t* errorCode);
  void batchLoad(const std::map<std::string, std::string>& ids, CorvaxLoadMode mode,
                 const BatchProgressBlock& progress, const BatchCompletionBlock& completion);
  void sceneLoad(const std::string& sceneId, CorvaxLoadMode mode,
                 const BatchProgressBlock& progress, const BatchCompletionBlock& completion);
  void singleLoad(const std::string& resId, const std::string& taskId, CorvaxLoadMode mode,
                  ProgressBlock progress, CompletionBlock completion);

  std::shared_ptr<CorvaxParam> param_;
  std::shared_ptr<CorvaxAppInfo> appInfo_;
  mutable std::mutex partsMutex_;
  std::shared_ptr<Parts> parts_;
};

#endif  // CORVAX_CORVAX_H_
