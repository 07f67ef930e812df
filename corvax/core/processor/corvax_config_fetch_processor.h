/*
 * Declares the fetch step. It must be built through create() so it can hold weak references to
 * itself while an answer is pending.
 */
#ifndef CORVAX_CORE_PROCESSOR_CORVAX_CONFIG_FETCH_PROCESSOR_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_CONFIG_FETCH_PROCESSOR_H_

#include <cstdint>
#include <memory>

#include "corvax/core/processor/corvax_base_processor.h"

// Asks the hub's configuration client for the request's configuration.
class CorvaxConfigFetchProcessor : public CorvaxBaseProcessor,
                                   public std::enable_shared_from_this<CorvaxConfigFetchProcessor> {
 public:
  static std::shared_ptr<CorvaxConfigFetchProcessor> create() {
    return std::make_shared<CorvaxConfigFetchProcessor>();
  }

  void processWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                        CorvaxStepProgressBlock progressBlock,
                        CorvaxStepCompletionBlock completionBlock) override;
  // Queued on the utility queue when the chain runs asynchronously.
  int32_t threadType() const override { return CorvaxProcessorThreadUtility; }
};

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_CONFIG_FETCH_PROCESSOR_H_
