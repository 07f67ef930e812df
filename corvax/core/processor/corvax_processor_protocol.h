#ifndef CORVAX_CORE_PROCESSOR_CORVAX_PROCESSOR_PROTOCOL_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_PROCESSOR_PROTOCOL_H_

#include <cstdint>
#include <functional>

#include "corvax/core/model/corvax_error.h"
#include "corvax/core/processor/corvax_processor_param.h"

// Where a step's run is queued.
enum CorvaxProcessorThreadType : int32_t {
  CorvaxProcessorThreadSimple = 0,
  CorvaxProcessorThreadUtility = 1,
  CorvaxProcessorThreadIO = 2,
};

using CorvaxStepProgressBlock = std::function<void(float)>;
// goOn false with no error ends the chain successfully.
using CorvaxStepCompletionBlock =
    std::function<void(bool goOn, CorvaxErrorPtr error, CorvaxProcessorParamPtr param)>;

// One step of a chain; calls its completion exactly once per run.
class CorvaxProcessorProtocol {
 public:
  virtual void processWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                                CorvaxStepProgressBlock progressBlock,
                                CorvaxStepCompletionBlock completionBlock) = 0;
  virtual int32_t threadType() const = 0;
  virtual ~CorvaxProcessorProtocol() = default;
  virtual void reportState(int32_t stage, const CorvaxErrorPtr& error) = 0;
  virtual void reportProgress(int32_t stage, int64_t done, int64_t total) = 0;
};

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_PROCESSOR_PROTOCOL_H_
