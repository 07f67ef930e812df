#ifndef CORVAX_CORE_LOAD_MANAGER_CORVAX_REMOTE_RES_MANAGER_H_
#define CORVAX_CORE_LOAD_MANAGER_CORVAX_REMOTE_RES_MANAGER_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "corvax/core/load_manager/corvax_res_load_task.h"
#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_load_mode.h"
#include "corvax/core/model/corvax_param.h"
#include "corvax/core/processor/corvax_processor_chain.h"

class CorvaxLocalResManager;
class CorvaxConfigFetchManager;
class CorvaxBatchSeat;

// Owns the running requests: one task and one chain per request key, so
// concurrent requests for the same thing share one fetch and one download.
class CorvaxRemoteResManager : public std::enable_shared_from_this<CorvaxRemoteResManager> {
 public:
  CorvaxRemoteResManager(std::shared_ptr<CorvaxParam> hubParam,
                         std::shared_ptr<CorvaxAppInfo> appInfo,
                         std::shared_ptr<CorvaxLocalResManager> localResManager,
                         std::shared_ptr<CorvaxConfigFetchManager> fetchManager);

  std::shared_ptr<CorvaxResLoadTask> startLoad(const std::string& resId, const std::string& taskId,
                                               const std::shared_ptr<CorvaxBatchSeat>& seat,
                                               CorvaxLoadMode mode,
                                               CorvaxResLoadTask::ProgressBlock progressBlock,
                                               const CorvaxResLoadTask::CompletedBlock& completion);
  bool cancelDownloadWithId(const std::string& resId);
  CorvaxConfigItemPtr fetchedResConfigWithId(const std::string& resId) const;

  // The hub went away: stops the running transfers and ends every running
  // request with 1011, on the calling thread; later requests end so at once.
  void shutdown();
  bool isShutDown() const;

  size_t runningCount() const;

 private:
  void chainCompleted(const std::string& key, const std::shared_ptr<CorvaxResLoadTask>& task,
                      const CorvaxProcessorParamPtr& record, const CorvaxErrorPtr& error,
                      const CorvaxProcessorChain* chain);

  std::shared_ptr<CorvaxParam> hubParam_;
  std::shared_ptr<CorvaxAppInfo> appInfo_;
  std::shared_ptr<CorvaxLocalResManager> localResManager_;
  std::shared_ptr<CorvaxConfigFetchManager> fetchManager_;
  std::map<std::string, std::shared_ptr<CorvaxResLoadTask>> tasks_;
  bool shutDown_ = false;
  std::map<std::string, CorvaxProcessorChainPtr> chains_;
  mutable std::mutex tasksMutex_;
  std::mutex chainsMutex_;
};

#endif  // CORVAX_CORE_LOAD_MANAGER_CORVAX_REMOTE_RES_MANAGER_H_
