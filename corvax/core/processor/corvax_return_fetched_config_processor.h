/*
 * Declares the last step of a fetch-only load, a step with no asynchronous work of its own.
 */
#ifndef CORVAX_CORE_PROCESSOR_CORVAX_RETURN_FETCHED_CONFIG_PROCESSOR_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_RETURN_FETCHED_CONFIG_PROCESSOR_H_

#include <cstdint>

#include "corvax/core/processor/corvax_base_processor.h"

// Ends a fetch-only request with the fetched configuration.
class CorvaxReturnFetchedConfigProcessor : public CorvaxBaseProcessor {
 public:
  void processWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                        CorvaxStepProgressBlock progressBlock,
                        CorvaxStepCompletionBlock completionBlock) override;
  // The simple thread type fits because processWithParam only checks a pointer, reports a stage
  // and calls back at once.
  int32_t threadType() const override { return CorvaxProcessorThreadSimple; }
};

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_RETURN_FETCHED_CONFIG_PROCESSOR_H_
