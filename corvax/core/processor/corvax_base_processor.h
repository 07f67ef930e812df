#ifndef CORVAX_CORE_PROCESSOR_CORVAX_BASE_PROCESSOR_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_BASE_PROCESSOR_H_

#include <cstdint>

#include "corvax/core/processor/corvax_processor_protocol.h"

// Progress reporting shared by every step.
class CorvaxBaseProcessor : public CorvaxProcessorProtocol {
 public:
  void reportState(int32_t stage, const CorvaxErrorPtr& error) override;
  void reportProgress(int32_t stage, int64_t done, int64_t total) override;

  // The value a stage stands for, cut to hundredths.
  static float progressForStage(int32_t stage, int64_t done, int64_t total);

 protected:
  void storeRun(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                CorvaxStepProgressBlock progressBlock);

  CorvaxProcessorParamPtr param_;
  int32_t runAsync_ = 0;
  CorvaxStepProgressBlock progressBlock_;
};

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_BASE_PROCESSOR_H_
