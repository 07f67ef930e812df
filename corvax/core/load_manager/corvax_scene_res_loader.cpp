/*
 * Resolves a scene ID to resource IDs through the fetch manager, waiting on a promise for the
 * answer, then hands them to the batch loader as one batch with empty task IDs. Each failure
 * before the batch starts, an empty ID, a throwing fetch or an error answer, ends in one
 * completion whose error map holds a single entry under an empty key, with no models.
 */
#include "corvax/core/load_manager/corvax_scene_res_loader.h"

#include <atomic>
#include <exception>
#include <future>
#include <utility>
#include <vector>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/config_fetch/corvax_config_fetch_manager.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/model/corvax_error_code.h"

namespace {

// The empty key stands for the scene as a whole, since no resource ID is known yet.
void failScene(const CorvaxBatchCompletionBlock& completion, const CorvaxErrorPtr& error) {
  if (!completion) return;
  std::map<std::string, CorvaxErrorPtr> errors{{std::string(), error}};
  CorvaxUtil::corvaxRunBlockOnMainThread([&] { completion(false, errors, {}); });
}

struct SceneAnswer {
  std::vector<std::string> ids;
  CorvaxErrorPtr error;
};

}  // namespace

CorvaxSceneResLoader::CorvaxSceneResLoader(std::shared_ptr<CorvaxParam> hubParam,
                                           std::shared_ptr<CorvaxAppInfo> appInfo,
                                           std::shared_ptr<CorvaxConfigFetchManager> fetchManager,
                                           std::shared_ptr<CorvaxResBatchLoader> batchLoader)
    : hubParam_(std::move(hubParam)),
      appInfo_(std::move(appInfo)),
      fetchManager_(std::move(fetchManager)),
      batchLoader_(std::move(batchLoader)) {}

void CorvaxSceneResLoader::loadScene(const std::string& sceneId, CorvaxLoadMode mode,
                                     const CorvaxBatchProgressBlock& progress,
                                     const CorvaxBatchCompletionBlock& completion) {
  if (sceneId.empty()) {
    failScene(completion, CorvaxError::errorWithCode(kCorvaxErrorInvalidId, "Invalid sceneId id"));
    return;
  }
  auto promise = std::make_shared<std::promise<SceneAnswer>>();
  std::future<SceneAnswer> answer = promise->get_future();
  try {
    // Drops a second callback, which would otherwise make set_value throw.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    fetchManager_->fetchScene(sceneId, [promise, delivered](const std::vector<std::string>& ids,
                                                            const CorvaxErrorPtr& error) {
      if (delivered->exchange(true)) return;
      promise->set_value(SceneAnswer{ids, error});
    });
  } catch (const std::exception& e) {
    // A scene ID that is no decimal number is bad input, not a crash.
    CORVAX_LOG_ERROR("CorvaxSceneResLoader invalid scene " + sceneId + ": " + e.what());
    failScene(completion, CorvaxError::errorWithCode(kCorvaxErrorInvalidId, "Invalid sceneId id"));
    return;
  }
  // Blocks until the fetch answers; there is no timeout.
  SceneAnswer scene = answer.get();
  if (scene.error) {
    failScene(completion, scene.error);
    return;
  }
  // Duplicate IDs in the scene collapse to one entry.
  std::map<std::string, std::string> ids;
  for (const auto& id : scene.ids) ids[id] = std::string();
  batchLoader_->batchLoad(ids, mode, progress, completion);
}
