#ifndef CORVAX_CORE_PROCESSOR_CORVAX_RES_DOWNLOAD_PROCESSOR_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_RES_DOWNLOAD_PROCESSOR_H_

#include <cstdint>
#include <memory>

#include "corvax/core/processor/corvax_base_processor.h"

// Gets the full file: reuses a verified one, else downloads it straight to
// its final path, in the batch's order when the request belongs to one.
class CorvaxResDownloadProcessor : public CorvaxBaseProcessor,
                                   public std::enable_shared_from_this<CorvaxResDownloadProcessor> {
 public:
  static std::shared_ptr<CorvaxResDownloadProcessor> create() {
    return std::make_shared<CorvaxResDownloadProcessor>();
  }

  void processWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                        CorvaxStepProgressBlock progressBlock,
                        CorvaxStepCompletionBlock completionBlock) override;
  int32_t threadType() const override { return CorvaxProcessorThreadUtility; }

 private:
  void startDownload(const CorvaxStepCompletionBlock& completionBlock);
};

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_RES_DOWNLOAD_PROCESSOR_H_
