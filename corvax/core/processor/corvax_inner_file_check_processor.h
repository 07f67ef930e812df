/*
 * Declares the last step of the download subchain, which checks each unpacked file against its
 * expected digest.
 */
#ifndef CORVAX_CORE_PROCESSOR_CORVAX_INNER_FILE_CHECK_PROCESSOR_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_INNER_FILE_CHECK_PROCESSOR_H_

#include <cstdint>

#include "corvax/core/processor/corvax_base_processor.h"

// Checks the unpacked files against the item's inner digests.
class CorvaxInnerFileCheckProcessor : public CorvaxBaseProcessor {
 public:
  void processWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                        CorvaxStepProgressBlock progressBlock,
                        CorvaxStepCompletionBlock completionBlock) override;
  // Runs on the IO queue because it reads every unpacked file.
  int32_t threadType() const override { return CorvaxProcessorThreadIO; }
};

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_INNER_FILE_CHECK_PROCESSOR_H_
