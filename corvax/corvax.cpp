/*
 * Implements the resource hub as a thin front over a set of components. The constructor builds
 * them once: the configuration fetcher, the local store, the single, batch and scene loaders and
 * the status checker. Each is wired to the components it needs, and all are kept together in one
 * Parts object. Every public call first copies that Parts pointer through parts(), so a concurrent
 * Destroy only empties the member while calls already in flight keep their components alive. When
 * there is no Parts (after Destroy, or in a child forked after construction), loads still answer
 * once with a hub-unavailable error and queries return empty values.
 */
#include "corvax/corvax.h"

#include <utility>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/config_fetch/corvax_config_fetch_manager.h"
#include "corvax/core/load_manager/corvax_load_errors.h"
#include "corvax/core/load_manager/corvax_res_batch_loader.h"
#include "corvax/core/load_manager/corvax_res_loader.h"
#include "corvax/core/load_manager/corvax_scene_res_loader.h"
#include "corvax/core/local/corvax_local_res_manager.h"
#include "corvax/core/local/corvax_local_res_status_checker.h"
#include "corvax/core/log/corvax_log.h"
#include "platform/process_generation.h"

// Shared pointers, so the copy parts() hands out keeps every component alive for the whole call
// even if Destroy swaps parts_ out meanwhile.
struct Corvax::Parts {
  std::shared_ptr<CorvaxConfigFetchManager> fetchManager;
  std::shared_ptr<CorvaxLocalResManager> localResManager;
  std::shared_ptr<CorvaxResLoader> resLoader;
  std::shared_ptr<CorvaxResBatchLoader> batchLoader;
  std::shared_ptr<CorvaxSceneResLoader> sceneLoader;
  std::shared_ptr<CorvaxLocalResStatusChecker> statusChecker;
};

namespace {

// Answers a batch or scene call once when the hub has no components. The single error sits under
// the empty key, the slot the batch convention reserves for failures before any resource ran, and
// no models are given. An empty completion is skipped entirely.
void failBatch(const Corvax::BatchCompletionBlock& completion) {
  if (!completion) return;
  std::map<std::string, CorvaxErrorPtr> errors{{std::string(), corvaxHubUnavailableError()}};
  CorvaxUtil::corvaxRunBlockOnMainThread([&] { completion(false, errors, {}); });
}

// Single-load counterpart: one call with success false, the hub-unavailable error and a null
// model; an empty completion is skipped.
void failSingle(const Corvax::CompletionBlock& completion) {
  if (!completion) return;
  CorvaxUtil::corvaxRunBlockOnMainThread(
      [&] { completion(false, corvaxHubUnavailableError(), nullptr); });
}

}  // namespace

// Builds the components in dependency order: the fetch manager first (started at once), then the
// local store, then the single loader that needs both, the batch loader on top of it, and the
// scene loader on top of the fetch manager and batch loader. generation_ records the process
// generation so later calls can tell they run in a forked child.
Corvax::Corvax(const std::shared_ptr<CorvaxParam>& param,
               const std::shared_ptr<CorvaxAppInfo>& appInfo)
    : param_(param),
      appInfo_(appInfo),
      parts_(std::make_shared<Parts>()),
      generation_(platform::processGeneration()) {
  Parts& p = *parts_;
  p.fetchManager = std::make_shared<CorvaxConfigFetchManager>(param_, appInfo_);
  p.fetchManager->start();
  p.localResManager = std::make_shared<CorvaxLocalResManager>(param_, appInfo_);
  p.resLoader =
      std::make_shared<CorvaxResLoader>(param_, appInfo_, p.localResManager, p.fetchManager);
  p.batchLoader = std::make_shared<CorvaxResBatchLoader>(param_, p.resLoader);
  p.sceneLoader =
      std::make_shared<CorvaxSceneResLoader>(param_, appInfo_, p.fetchManager, p.batchLoader);
  p.statusChecker = std::make_shared<CorvaxLocalResStatusChecker>(
      param_, appInfo_, p.localResManager, p.fetchManager);
  // Registered last, once every component exists, so configuration changes the fetch manager
  // reports also reach the local store.
  p.fetchManager->addListener(p.localResManager);
}

// In a child forked after construction, the components are abandoned instead of destroyed, because
// destroying them could wait on threads that exist only in the parent; otherwise members are
// released normally.
Corvax::~Corvax() {
  if (platform::inheritedAcrossFork(generation_)) abandonInChild();
}

std::shared_ptr<Corvax::Parts> Corvax::parts() const {
  // The fork check comes before partsMutex_ is touched: in such a child that mutex may have been
  // held by a parent thread at fork time and would never be released.
  if (platform::inheritedAcrossFork(generation_)) {
    CORVAX_LOG_ERROR("the hub was created before fork(): refused in the child process");
    return nullptr;
  }
  // The copy is taken under the lock, so it is either the full Parts or null, never a pointer
  // Destroy is in the middle of moving.
  std::lock_guard<std::mutex> guard(partsMutex_);
  return parts_;
}

// Moves param_ and parts_ into a heap object that is never deleted, so neither the parameters nor
// any component runs its destructor in the child, and the members are left empty. Because the
// allocation is skipped when both are already empty, the Destroy-then-destructor sequence in a
// child allocates once: Destroy abandons, and the destructor then finds both null.
void Corvax::abandonInChild() {
  // Not under partsMutex_: a thread of the parent may have held it.
  struct Abandoned {
    std::shared_ptr<CorvaxParam> param;
    std::shared_ptr<Parts> parts;
  };
  if (param_ || parts_) new Abandoned{std::move(param_), std::move(parts_)};
}

// In the original process, swaps parts_ out under the lock so every later parts() call sees null,
// then does the slow shutdown outside the lock so callers waiting in parts() are not held behind
// it.
void Corvax::Destroy() {
  if (platform::inheritedAcrossFork(generation_)) {
    CORVAX_LOG_ERROR("the hub was created before fork(): let go in the child process");
    abandonInChild();
    return;
  }
  std::shared_ptr<Parts> dropped;
  {
    std::lock_guard<std::mutex> guard(partsMutex_);
    // After this, new calls fail with the hub-unavailable error, while calls that already hold a
    // copy finish on their own components.
    dropped = std::move(parts_);
  }
  // Every load already started is owed its one answer; components still held
  // by running work must not answer it any other way later.
  if (dropped) dropped->resLoader->shutdown();
  // param_ is the hub's own copy made by CorvaxCenter, so clearing its mediator center leaves the
  // center's parameters and other hubs untouched.
  if (param_) param_->setMediatorCenter(nullptr);
}

// Common path of the five single-load entry points. They differ only in the load mode, and only
// the Task mode passes a real task ID; the others pass an empty one.
void Corvax::singleLoad(const std::string& resId, const std::string& taskId, CorvaxLoadMode mode,
                        ProgressBlock progress, CompletionBlock completion) {
  auto p = parts();
  if (!p) {
    failSingle(completion);
    return;
  }
  p->resLoader->load(resId, taskId, nullptr, mode, std::move(progress), std::move(completion));
}

void Corvax::loadWithId(const std::string& resId, ProgressBlock progress,
                        CompletionBlock completion) {
  singleLoad(resId, std::string(), CorvaxLoadMode::Lock, std::move(progress),
             std::move(completion));
}

void Corvax::loadLatestWithId(const std::string& resId, ProgressBlock progress,
                              CompletionBlock completion) {
  singleLoad(resId, std::string(), CorvaxLoadMode::Update, std::move(progress),
             std::move(completion));
}

void Corvax::loadRealtimeLatestWithId(const std::string& resId, ProgressBlock progress,
                                      CompletionBlock completion) {
  singleLoad(resId, std::string(), CorvaxLoadMode::RealTimeUpdate, std::move(progress),
             std::move(completion));
}

void Corvax::preloadLatestWithId(const std::string& resId, ProgressBlock progress,
                                 CompletionBlock completion) {
  singleLoad(resId, std::string(), CorvaxLoadMode::Preload, std::move(progress),
             std::move(completion));
}

void Corvax::loadSpecificWithResId(const std::string& resId, const std::string& taskId,
                                   ProgressBlock progress, CompletionBlock completion) {
  singleLoad(resId, taskId, CorvaxLoadMode::Task, std::move(progress), std::move(completion));
}

// Fetch-only path: the same resource loader, but with no progress block and no download; without
// components it fails like a load.
void Corvax::fetchResConfigWithId(const std::string& resId, const CompletionBlock& completion) {
  auto p = parts();
  if (!p) {
    failSingle(completion);
    return;
  }
  p->resLoader->fetch(resId, completion);
}

// Null after Destroy, like every query below.
CorvaxModelPtr Corvax::fetchedResConfigWithId(const std::string& resId) {
  auto p = parts();
  return p ? p->resLoader->fetchedResConfigWithId(resId) : nullptr;
}

// False after Destroy, the same answer as when no transfer was running.
bool Corvax::cancelDownloadWithId(const std::string& resId) {
  auto p = parts();
  return p ? p->resLoader->cancelDownloadWithId(resId) : false;
}

// ids maps each resource ID to its task ID. For the non-task modes mapOfIds builds that map from a
// plain list, so a repeated ID becomes one key and is loaded once.
void Corvax::batchLoad(const std::map<std::string, std::string>& ids, CorvaxLoadMode mode,
                       const BatchProgressBlock& progress, const BatchCompletionBlock& completion) {
  auto p = parts();
  if (!p) {
    failBatch(completion);
    return;
  }
  p->batchLoader->batchLoad(ids, mode, progress, completion);
}

void Corvax::batchLoadWithIds(const std::vector<std::string>& ids,
                              const BatchProgressBlock& progress,
                              const BatchCompletionBlock& completion) {
  batchLoad(CorvaxResBatchLoader::mapOfIds(ids), CorvaxLoadMode::Lock, progress, completion);
}

void Corvax::batchLoadLatestWithIds(const std::vector<std::string>& ids,
                                    const BatchProgressBlock& progress,
                                    const BatchCompletionBlock& completion) {
  batchLoad(CorvaxResBatchLoader::mapOfIds(ids), CorvaxLoadMode::Update, progress, completion);
}

void Corvax::prebatchLoadLatestWithIds(const std::vector<std::string>& ids,
                                       const BatchProgressBlock& progress,
                                       const BatchCompletionBlock& completion) {
  batchLoad(CorvaxResBatchLoader::mapOfIds(ids), CorvaxLoadMode::Preload, progress, completion);
}

void Corvax::batchLoadSpecificWithResAndTaskIdMap(
    const std::map<std::string, std::string>& resAndTaskIds, const BatchProgressBlock& progress,
    const BatchCompletionBlock& completion) {
  batchLoad(resAndTaskIds, CorvaxLoadMode::Task, progress, completion);
}

// Scene loads go to the scene loader, which reads the scene's configuration and then loads the
// resources it names; without components they fail like a batch.
void Corvax::sceneLoad(const std::string& sceneId, CorvaxLoadMode mode,
                       const BatchProgressBlock& progress, const BatchCompletionBlock& completion) {
  auto p = parts();
  if (!p) {
    failBatch(completion);
    return;
  }
  p->sceneLoader->loadScene(sceneId, mode, progress, completion);
}

void Corvax::batchLoadWithSceneId(const std::string& sceneId, const BatchProgressBlock& progress,
                                  const BatchCompletionBlock& completion) {
  sceneLoad(sceneId, CorvaxLoadMode::Lock, progress, completion);
}

void Corvax::batchLoadLatestWithSceneId(const std::string& sceneId,
                                        const BatchProgressBlock& progress,
                                        const BatchCompletionBlock& completion) {
  sceneLoad(sceneId, CorvaxLoadMode::Update, progress, completion);
}

void Corvax::batchFetchResConfigWithIds(const std::vector<std::string>& ids,
                                        const BatchCompletionBlock& completion) {
  auto p = parts();
  if (!p) {
    failBatch(completion);
    return;
  }
  p->batchLoader->batchFetch(ids, completion);
}

// An ID that isValidResId refuses is answered with null before the components are taken, so it
// never reaches the local store.
CorvaxModelPtr Corvax::localResWithId(const std::string& resId, const std::string& taskId,
                                      CorvaxLoadMode mode, bool needValidate,
                                      int32_t* /*errorCode*/) {
  if (!CorvaxUtil::isValidResId(resId)) return nullptr;
  auto p = parts();
  if (!p) return nullptr;
  return p->localResManager->localResWithId(resId, taskId, mode, needValidate);
}

// The overloads without needValidate pass true, so the digest check runs unless a caller asks
// otherwise.
CorvaxModelPtr Corvax::resWithId(const std::string& resId) {
  return resWithId(resId, true);
}

CorvaxModelPtr Corvax::resWithId(const std::string& resId, bool needValidate) {
  return localResWithId(resId, std::string(), CorvaxLoadMode::Lock, needValidate, nullptr);
}

CorvaxModelPtr Corvax::resWithId(const std::string& resId, bool needValidate, int32_t* errorCode) {
  return localResWithId(resId, std::string(), CorvaxLoadMode::Lock, needValidate, errorCode);
}

CorvaxModelPtr Corvax::latestResWithId(const std::string& resId) {
  return latestResWithId(resId, true);
}

CorvaxModelPtr Corvax::latestResWithId(const std::string& resId, bool needValidate) {
  return localResWithId(resId, std::string(), CorvaxLoadMode::Update, needValidate, nullptr);
}

CorvaxModelPtr Corvax::specificResWithResId(const std::string& resId, const std::string& taskId) {
  return specificResWithResId(resId, taskId, true);
}

CorvaxModelPtr Corvax::specificResWithResId(const std::string& resId, const std::string& taskId,
                                            bool needValidate) {
  return localResWithId(resId, taskId, CorvaxLoadMode::Task, needValidate, nullptr);
}

// A null model answers false without reaching the local store.
bool Corvax::isValidResFileWithModel(const CorvaxModelPtr& model) {
  auto p = parts();
  return p && model ? p->localResManager->isValidResFileWithModel(model) : false;
}

// statusUnknown is the answer when the hub has no components.
CorvaxLocalResStatus Corvax::resStatusWithId(const std::string& resId) {
  auto p = parts();
  return p ? p->statusChecker->resStatusWithId(resId) : CorvaxLocalResStatus::statusUnknown;
}

void Corvax::deleteWithId(const std::string& resId) {
  if (auto p = parts()) p->localResManager->deleteWithId(resId);
}

void Corvax::deleteWithModel(const CorvaxModelPtr& model) {
  if (auto p = parts()) p->localResManager->deleteWithModel(model);
}

void Corvax::deleteAll() {
  if (auto p = parts()) p->localResManager->deleteAll();
}

void Corvax::unlockWithId(const std::string& resId) {
  if (auto p = parts()) p->localResManager->unLockWithId(resId);
}

// The listener is registered with both the local store and the fetch manager so it hears events
// from each; removal mirrors this with the same two calls.
void Corvax::addResRefreshListener(const std::shared_ptr<CorvaxResRefreshListener>& listener) {
  auto p = parts();
  if (!p || !listener) return;
  p->localResManager->addResRefreshListener(listener);
  p->fetchManager->addListener(listener);
}

void Corvax::removeResRefreshListener(const std::shared_ptr<CorvaxResRefreshListener>& listener) {
  auto p = parts();
  if (!p || !listener) return;
  p->localResManager->removeResRefreshListener(listener);
  p->fetchManager->removeListener(listener);
}

void Corvax::setCustomPropertyValue(const std::string& value, const std::string& key) {
  // An empty value or key is dropped before the components are consulted.
  if (value.empty() || key.empty()) return;
  if (auto p = parts()) p->fetchManager->setCustomPropertyValue(value, key);
}

std::map<std::string, CorvaxConfigItemPtr> Corvax::allCorvaxConfigDict() {
  auto p = parts();
  return p ? p->fetchManager->allConfigDict() : std::map<std::string, CorvaxConfigItemPtr>();
}

// Without components the completion still runs exactly once, with an empty map, on the calling
// thread.
void Corvax::updateAllConfigsWithCompleted(ConfigsCompletionBlock completion) {
  auto p = parts();
  if (!p) {
    if (completion) completion({});
    return;
  }
  p->fetchManager->updateAllConfigs(std::move(completion));
}
