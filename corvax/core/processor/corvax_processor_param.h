#ifndef CORVAX_CORE_PROCESSOR_CORVAX_PROCESSOR_PARAM_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_PROCESSOR_PARAM_H_

#include <memory>
#include <string>

#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/model/corvax_load_mode.h"
#include "corvax/core/model/corvax_param.h"

class CorvaxLocalResManager;
class CorvaxConfigFetchManager;
class CorvaxResLoadTask;
class CorvaxBatchSeat;

// The record one request carries along its chain; each step reads what the
// earlier ones left and fills in its own part.
struct CorvaxProcessorParam : public std::enable_shared_from_this<CorvaxProcessorParam> {
  std::shared_ptr<CorvaxParam> hubParam;
  std::shared_ptr<CorvaxAppInfo> appInfo;
  std::shared_ptr<CorvaxLocalResManager> localResManager;
  std::shared_ptr<CorvaxConfigFetchManager> fetchManager;
  CorvaxLoadMode mode = CorvaxLoadMode::Lock;
  std::string resId;
  std::string taskId;
  std::shared_ptr<CorvaxResLoadTask> loadTask;
  // The request's place in a batch, or null; the chain's end leaves it.
  std::shared_ptr<CorvaxBatchSeat> batchSeat;
  CorvaxConfigItemPtr configItem;
  std::string downloadFilePath;
  std::string unzipPath;
};

using CorvaxProcessorParamPtr = std::shared_ptr<CorvaxProcessorParam>;

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_PROCESSOR_PARAM_H_
