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

// One resource hub per application identity; get it from CorvaxCenter.
// Calls may come from any thread. Single loads return at once and complete
// on worker threads; batch and scene loads block the caller until every
// resource has completed. Empty callbacks are allowed. After Destroy, loads
// complete with a hub-unavailable error and queries answer empty.
class VANTRY_API Corvax {
 public:
  // Fraction done, 0 to 1.
  using ProgressBlock = std::function<void(float)>;
  // success is false exactly when error is set. model is the stored local
  // record (the fetched configuration for fetch-only calls); it may be null
  // even on success.
  using CompletionBlock = std::function<void(bool success, CorvaxErrorPtr error, CorvaxModelPtr)>;
  // finished counts resources completed either way; may be called from
  // several threads at once.
  using BatchProgressBlock = std::function<void(uint32_t finished, uint32_t total, float fraction)>;
  // Keyed by resource ID; success is false as soon as one resource failed,
  // and the other models still arrive. A failure before any resource ran
  // (bad scene ID, scene fetch failed) sits under the empty key.
  using BatchCompletionBlock =
      std::function<void(bool success, std::map<std::string, CorvaxErrorPtr> errors,
                         std::map<std::string, CorvaxModelPtr> models)>;
  using ConfigsCompletionBlock = std::function<void(std::map<std::string, CorvaxModelPtr>)>;

  // Builds every component, loads the stores and runs the start-up clean.
  // Applications use CorvaxCenter::corvaxWithAppId instead.
  Corvax(const std::shared_ptr<CorvaxParam>& param, const std::shared_ptr<CorvaxAppInfo>& appInfo);
  ~Corvax();
  Corvax(const Corvax&) = delete;
  Corvax& operator=(const Corvax&) = delete;

  // Single loads: an empty resId completes with error 1009. Loads of the
  // same resource (and task) share one run; every caller is called exactly
  // once.

  // Answers from the locked local copy (else the latest) and locks it, then
  // refreshes in the background; without a local copy it fetches and
  // downloads.
  void loadWithId(const std::string& resId, ProgressBlock progress, CompletionBlock completion);
  // Uses the configuration client's copy of the configuration (asking the
  // server when it has none), downloads when the version is newer.
  void loadLatestWithId(const std::string& resId, ProgressBlock progress,
                        CompletionBlock completion);
  // As loadLatestWithId, but always asks the configuration server first.
  void loadRealtimeLatestWithId(const std::string& resId, ProgressBlock progress,
                                CompletionBlock completion);
  // As loadLatestWithId, with the download queued behind the others.
  void preloadLatestWithId(const std::string& resId, ProgressBlock progress,
                           CompletionBlock completion);
  // The version delivered by configuration task taskId; a stored copy of
  // it answers at once.
  void loadSpecificWithResId(const std::string& resId, const std::string& taskId,
                             ProgressBlock progress, CompletionBlock completion);
  // The remote configuration only; nothing is downloaded.
  void fetchResConfigWithId(const std::string& resId, const CompletionBlock& completion);
  // The configuration last fetched for resId, or null.
  CorvaxModelPtr fetchedResConfigWithId(const std::string& resId);
  // Stops every running transfer of resId; those loads end with 2002. True
  // only when a transfer was stopped: false while a load is still fetching
  // its configuration or checking files, and once it is over.
  bool cancelDownloadWithId(const std::string& resId);

  // Batch loads: the single load of the same name per resource, run
  // concurrently; duplicate IDs count once. The completion runs once, on
  // the calling thread, before the call returns.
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
  // Loads every resource the scene's configuration names; an empty sceneId
  // completes with error 1009.
  void batchLoadWithSceneId(const std::string& sceneId, const BatchProgressBlock& progress,
                            const BatchCompletionBlock& completion);
  void batchLoadLatestWithSceneId(const std::string& sceneId, const BatchProgressBlock& progress,
                                  const BatchCompletionBlock& completion);
  void batchFetchResConfigWithIds(const std::vector<std::string>& ids,
                                  const BatchCompletionBlock& completion);

  // Synchronous local look-ups; null when there is no usable copy or resId
  // is empty. needValidate (default true) checks the files' digests first.
  // resWithId gives the locked copy, else the latest, and locks it;
  // errorCode is accepted but never written.
  CorvaxModelPtr resWithId(const std::string& resId);
  CorvaxModelPtr resWithId(const std::string& resId, bool needValidate);
  CorvaxModelPtr resWithId(const std::string& resId, bool needValidate, int32_t* errorCode);
  CorvaxModelPtr latestResWithId(const std::string& resId);
  CorvaxModelPtr latestResWithId(const std::string& resId, bool needValidate);
  CorvaxModelPtr specificResWithResId(const std::string& resId, const std::string& taskId);
  CorvaxModelPtr specificResWithResId(const std::string& resId, const std::string& taskId,
                                      bool needValidate);
  // A pointer in needValidate's place (an error-code out-parameter, say)
  // would convert to true silently.
  template <typename T>
  CorvaxModelPtr resWithId(const std::string& resId, T* needValidate) = delete;
  template <typename T>
  CorvaxModelPtr resWithId(const std::string& resId, T* needValidate, int32_t* errorCode) = delete;
  template <typename T>
  CorvaxModelPtr latestResWithId(const std::string& resId, T* needValidate) = delete;
  template <typename T>
  CorvaxModelPtr specificResWithResId(const std::string& resId, const std::string& taskId,
                                      T* needValidate) = delete;
  // True when the model's file or directory exists and passes its digest
  // check.
  bool isValidResFileWithModel(const CorvaxModelPtr& model);
  // How the local copy compares with the latest configuration.
  CorvaxLocalResStatus resStatusWithId(const std::string& resId);

  // Removes the files and records of every local version of resId (locked,
  // latest and per task), releasing the lock.
  void deleteWithId(const std::string& resId);
  // The same for the model's version only.
  void deleteWithModel(const CorvaxModelPtr& model);
  void deleteAll();
  // Releases the version a Lock load or resWithId pinned, so the next one
  // may take the latest.
  void unlockWithId(const std::string& resId);

  // The hub shares ownership until removal. Null is ignored.
  void addResRefreshListener(const std::shared_ptr<CorvaxResRefreshListener>& listener);
  void removeResRefreshListener(const std::shared_ptr<CorvaxResRefreshListener>& listener);
  // Note the order: value first. Sent with later configuration pulls;
  // ignored when either is empty.
  void setCustomPropertyValue(const std::string& value, const std::string& key);
  // Every resource configuration the hub's configuration client holds.
  std::map<std::string, CorvaxConfigItemPtr> allCorvaxConfigDict();
  // Pulls every resource configuration, then calls completion once with all
  // the hub holds, also after a failed or timed-out pull, on the thread that
  // ended it.
  void updateAllConfigsWithCompleted(ConfigsCompletionBlock completion);

  // Drops every component and the mediator center of its parameters; the
  // hub is unusable afterwards.
  void Destroy();

  std::shared_ptr<CorvaxAppInfo> appInfo() const { return appInfo_; }

 private:
  struct Parts;
  // A copy of the components taken under the lock, so a concurrent Destroy
  // cannot pull them away mid-call.
  // Null, after logging why, in a child forked after the hub was made.
  std::shared_ptr<Parts> parts() const;
  // In such a child: lets go of everything without stopping it. The
  // components' threads are the parent's and do not exist here, so nothing
  // may join them or wait for them; what they hold stays allocated.
  void abandonInChild();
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
  const uint32_t generation_;
};

#endif  // CORVAX_CORVAX_H_
