#ifndef CORVAX_CORE_PROCESSOR_CORVAX_UNZIP_PROCESSOR_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_UNZIP_PROCESSOR_H_

#include <cstdint>

#include "corvax/core/processor/corvax_base_processor.h"

// Unpacks an archive next to it unless an earlier unpack of the same archive
// was finished there. An unpack counts as finished only once its marker
// (CorvaxUnpackMarker, beside the folder) is written, last; a folder without
// it is cleared and unpacked again.
class CorvaxUnzipProcessor : public CorvaxBaseProcessor {
 public:
  void processWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                        CorvaxStepProgressBlock progressBlock,
                        CorvaxStepCompletionBlock completionBlock) override;
  int32_t threadType() const override { return CorvaxProcessorThreadIO; }
};

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_UNZIP_PROCESSOR_H_
