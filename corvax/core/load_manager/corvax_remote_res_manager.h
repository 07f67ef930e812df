#ifndef CORVAX_CORE_LOAD_MANAGER_CORVAX_REMOTE_RES_MANAGER_H_
#define CORVAX_CORE_LOAD_MANAGER_CORVAX_REMOTE_RES_MANAGER_H_

#include <map>
#include <memory>
#include <string>

#include "corvax/core/load_manager/corvax_res_load_task.h"
#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_load_mode.h"
#include "corvax/core/model/corvax_param.h"
#include "corvax/core/processor/corvax_processor_chain.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

class CorvaxLocalResManager;
class CorvaxConfigFetchManager;
class CorvaxBatchSeat;

// Owns the running requests: one task and one chain per request key, so
// concurrent requests for the same thing share one fetch and one download.
//
// Lock order: tasksMutex_ and chainsMutex_ are never held together.
// tasksMutex_ is taken before the superseded-versions lock of the local
// resource manager (loadStarted runs under it); nothing else is called with
// either lock held: tasks' blocks, chains and transfers run unlocked.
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
                                               const CorvaxResLoadTask::CompletedBlock& completion)
      EXCLUDES(tasksMutex_, chainsMutex_);
  bool cancelDownloadWithId(const std::string& resId) EXCLUDES(tasksMutex_);
  CorvaxConfigItemPtr fetchedResConfigWithId(const std::string& resId) const;

  // The hub went away: stops the running transfers and ends every running
  // request with 1011, on the calling thread; later requests end so at once.
  void shutdown() EXCLUDES(tasksMutex_, chainsMutex_);
  bool isShutDown() const EXCLUDES(tasksMutex_);

  size_t runningCount() const EXCLUDES(tasksMutex_);

 private:
  void chainCompleted(const std::string& key, const std::shared_ptr<CorvaxResLoadTask>& task,
                      const CorvaxProcessorParamPtr& record, const CorvaxErrorPtr& error,
                      const CorvaxProcessorChain* chain) EXCLUDES(tasksMutex_, chainsMutex_);

  std::shared_ptr<CorvaxParam> hubParam_;
  std::shared_ptr<CorvaxAppInfo> appInfo_;
  std::shared_ptr<CorvaxLocalResManager> localResManager_;
  std::shared_ptr<CorvaxConfigFetchManager> fetchManager_;
  mutable platform::Mutex tasksMutex_;
  std::map<std::string, std::shared_ptr<CorvaxResLoadTask>> tasks_ GUARDED_BY(tasksMutex_);
  bool shutDown_ GUARDED_BY(tasksMutex_) = false;
  platform::Mutex chainsMutex_;
  std::map<std::string, CorvaxProcessorChainPtr> chains_ GUARDED_BY(chainsMutex_);
};

#endif  // CORVAX_CORE_LOAD_MANAGER_CORVAX_REMOTE_RES_MANAGER_H_
