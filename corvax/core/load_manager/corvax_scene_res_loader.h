#ifndef CORVAX_CORE_LOAD_MANAGER_CORVAX_SCENE_RES_LOADER_H_
#define CORVAX_CORE_LOAD_MANAGER_CORVAX_SCENE_RES_LOADER_H_

#include <memory>
#include <string>

#include "corvax/core/load_manager/corvax_res_batch_loader.h"

// Learns a scene's resources from the configuration server, then loads them
// as one batch; returns when all have completed.
class CorvaxSceneResLoader {
 public:
  CorvaxSceneResLoader(std::shared_ptr<CorvaxParam> hubParam,
                       std::shared_ptr<CorvaxAppInfo> appInfo,
                       std::shared_ptr<CorvaxConfigFetchManager> fetchManager,
                       std::shared_ptr<CorvaxResBatchLoader> batchLoader);

  void loadScene(const std::string& sceneId, CorvaxLoadMode mode,
                 const CorvaxBatchProgressBlock& progress,
                 const CorvaxBatchCompletionBlock& completion);

 private:
  std::shared_ptr<CorvaxParam> hubParam_;
  std::shared_ptr<CorvaxAppInfo> appInfo_;
  std::shared_ptr<CorvaxConfigFetchManager> fetchManager_;
  std::shared_ptr<CorvaxResBatchLoader> batchLoader_;
};

#endif  // CORVAX_CORE_LOAD_MANAGER_CORVAX_SCENE_RES_LOADER_H_
