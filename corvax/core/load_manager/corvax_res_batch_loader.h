/*
 * Declares the batch loader and its callbacks: progress as finished and total counts plus an
 * overall fraction floored to hundredths, completion as a success flag plus error and model maps
 * keyed by resource ID.
 */
#ifndef CORVAX_CORE_LOAD_MANAGER_CORVAX_RES_BATCH_LOADER_H_
#define CORVAX_CORE_LOAD_MANAGER_CORVAX_RES_BATCH_LOADER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvax/core/load_manager/corvax_res_loader.h"

using CorvaxBatchProgressBlock =
    std::function<void(uint32_t finished, uint32_t total, float fraction)>;
using CorvaxBatchCompletionBlock =
    std::function<void(bool success, std::map<std::string, CorvaxErrorPtr> errors,
                       std::map<std::string, CorvaxModelPtr> models)>;

// Loads several resources at once and returns when every one has completed.
class CorvaxResBatchLoader {
 public:
  CorvaxResBatchLoader(std::shared_ptr<CorvaxParam> hubParam,
                       std::shared_ptr<CorvaxResLoader> loader);

  // Duplicate IDs count once.
  static std::map<std::string, std::string> mapOfIds(const std::vector<std::string>& ids);

  // resAndTaskIds maps each resource ID to the task ID used for Task-mode lookups.
  void batchLoad(const std::map<std::string, std::string>& resAndTaskIds, CorvaxLoadMode mode,
                 const CorvaxBatchProgressBlock& progress,
                 const CorvaxBatchCompletionBlock& completion);
  // Configurations only, with empty task IDs and no progress reports.
  void batchFetch(const std::vector<std::string>& ids,
                  const CorvaxBatchCompletionBlock& completion);

 private:
  // Shared by both entry points; FetchConfig selects loader fetch instead of load.
  void run(const std::map<std::string, std::string>& resAndTaskIds, CorvaxLoadMode mode,
           const CorvaxBatchProgressBlock& progress, const CorvaxBatchCompletionBlock& completion);

  std::shared_ptr<CorvaxParam> hubParam_;
  std::shared_ptr<CorvaxResLoader> loader_;
};

#endif  // CORVAX_CORE_LOAD_MANAGER_CORVAX_RES_BATCH_LOADER_H_
