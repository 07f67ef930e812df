/*
 * Declares the single-resource loader and its two callback types; the loader builds and owns the
 * remote manager it delegates to.
 */
#ifndef CORVAX_CORE_LOAD_MANAGER_CORVAX_RES_LOADER_H_
#define CORVAX_CORE_LOAD_MANAGER_CORVAX_RES_LOADER_H_

#include <functional>
#include <memory>
#include <string>

#include "corvax/core/load_manager/corvax_remote_res_manager.h"
#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_load_mode.h"
#include "corvax/core/model/corvax_model.h"
#include "corvax/core/model/corvax_param.h"

using CorvaxProgressBlock = std::function<void(float)>;
using CorvaxCompletionBlock =
    std::function<void(bool success, CorvaxErrorPtr error, CorvaxModelPtr model)>;

// Entry of every single-resource request: checks the ID, answers from the
// local copy where the mode allows, and starts or joins the remote request.
class CorvaxResLoader : public std::enable_shared_from_this<CorvaxResLoader> {
 public:
  // Builds its own remote manager from the same four dependencies, so each loader has its own set
  // of running requests.
  CorvaxResLoader(std::shared_ptr<CorvaxParam> hubParam, std::shared_ptr<CorvaxAppInfo> appInfo,
                  std::shared_ptr<CorvaxLocalResManager> localResManager,
                  std::shared_ptr<CorvaxConfigFetchManager> fetchManager);

  // seat: the resource's place in a batch, or null.
  void load(const std::string& resId, const std::string& taskId,
            std::shared_ptr<CorvaxBatchSeat> seat, CorvaxLoadMode mode,
            CorvaxProgressBlock progressBlock, CorvaxCompletionBlock completion);
  // Config only; the completion's model is the fetched config item.
  void fetch(const std::string& resId, const CorvaxCompletionBlock& completion);
  // Answered by the owned remote manager.
  CorvaxModelPtr fetchedResConfigWithId(const std::string& resId) const;
  // Returns whatever the remote manager reports for this ID.
  bool cancelDownloadWithId(const std::string& resId);
  // Ends every running and every later request with 1011.
  void shutdown();

  // The same instance for the loader's whole life, created in the constructor.
  const std::shared_ptr<CorvaxRemoteResManager>& remoteResManager() const { return remote_; }

 private:
  // Runs on the thread mediator's queue; the completion it gets is already wrapped to fire at most
  // once.
  void loadOnQueue(const std::string& resId, const std::string& taskId,
                   const std::shared_ptr<CorvaxBatchSeat>& seat, CorvaxLoadMode mode,
                   const CorvaxProgressBlock& progressBlock,
                   const CorvaxCompletionBlock& completion);
  // Runs a null block as a no-op.
  void report(const CorvaxProgressBlock& progressBlock, float value) const;

  std::shared_ptr<CorvaxParam> hubParam_;
  std::shared_ptr<CorvaxAppInfo> appInfo_;
  std::shared_ptr<CorvaxLocalResManager> localResManager_;
  std::shared_ptr<CorvaxConfigFetchManager> fetchManager_;
  // Never null once constructed.
  std::shared_ptr<CorvaxRemoteResManager> remote_;
};

#endif  // CORVAX_CORE_LOAD_MANAGER_CORVAX_RES_LOADER_H_
