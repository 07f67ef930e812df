/*
 * Declares the step that verifies the downloaded full file before unpacking, holding a
 * cross-process file lock around the read.
 */
#ifndef CORVAX_CORE_PROCESSOR_CORVAX_FILE_CHECK_PROCESSOR_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_FILE_CHECK_PROCESSOR_H_

#include <cstdint>

#include "corvax/core/processor/corvax_base_processor.h"

// Checks the full file's digest; a mismatching file is removed.
class CorvaxFileCheckProcessor : public CorvaxBaseProcessor {
 public:
  void processWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                        CorvaxStepProgressBlock progressBlock,
                        CorvaxStepCompletionBlock completionBlock) override;
  // Runs on the simple queue of the chain's thread mediator when the chain is asynchronous.
  int32_t threadType() const override { return CorvaxProcessorThreadSimple; }
};

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_FILE_CHECK_PROCESSOR_H_
