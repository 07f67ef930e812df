/*
 * Forwards a hub's resource notifications to the host functions installed in the flat layer's
 * shared state. Each model or configuration map is converted to C records for the length of the
 * call and released right after it.
 */
#include "corvax/global_corvax_res_refresh_listener.h"

#include "corvax/corvax_native_records.h"
#include "corvax/corvax_native_state.h"

namespace {

void forwardModel(CorvaxNativeResFn fn, const std::string& resId,
                  const std::shared_ptr<CorvaxModel>& model) {
  // Nothing is built when no function is set or the model is null.
  if (fn == nullptr || !model) return;
  CorvaxModelC* record = corvaxNativeModel(*model);
  fn(resId.c_str(), record);
  // The record is freed as soon as the host returns, so the host must copy anything it keeps.
  corvaxNativeReleaseModel(record);
}

}  // namespace

void GlobalCorvaxResRefreshListener::onResFirstLoaded(const std::string& resId,
                                                      const std::shared_ptr<CorvaxModel>& model) {
  corvaxNativeLog(1, kCorvaxNativeTag, logPrefix_ + "onResFirstLoaded");
  forwardModel(CorvaxNativeState::shared().firstLoadedFn.load(), resId, model);
}

void GlobalCorvaxResRefreshListener::onResRefreshed(const std::string& resId,
                                                    const std::shared_ptr<CorvaxModel>& model) {
  corvaxNativeLog(1, kCorvaxNativeTag, logPrefix_ + "onResRefreshed");
  forwardModel(CorvaxNativeState::shared().refreshedFn.load(), resId, model);
}

void GlobalCorvaxResRefreshListener::onResConfigInfoPullTypeAllFinished(
    const std::map<std::string, std::shared_ptr<CorvaxConfigItem>>& configs) {
  corvaxNativeLog(1, kCorvaxNativeTag, logPrefix_ + "onResConfigInfoPullTypeAllFinished");
  CorvaxNativeConfigsFn fn = CorvaxNativeState::shared().pullFinishedFn.load();
  if (fn == nullptr) return;
  CorvaxPairListC* list = corvaxNativeConfigList(configs);
  fn(list);
  // Configuration lists hold model records, so they are freed with the model-list release.
  corvaxNativeReleaseModelList(list);
}
