#ifndef CORVAX_CORE_PROCESSOR_CORVAX_CONFIG_ANALYZE_PROCESSOR_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_CONFIG_ANALYZE_PROCESSOR_H_

#include <cstdint>

#include "corvax/core/processor/corvax_base_processor.h"

// Decides from the fetched configuration and the stored record whether a
// download is needed; refreshes the stored record's limits on the way.
class CorvaxConfigAnalyzeProcessor : public CorvaxBaseProcessor {
 public:
  void processWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                        CorvaxStepProgressBlock progressBlock,
                        CorvaxStepCompletionBlock completionBlock) override;
  int32_t threadType() const override { return CorvaxProcessorThreadSimple; }
};

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_CONFIG_ANALYZE_PROCESSOR_H_
