#ifndef CORVAX_CORE_PROCESSOR_CORVAX_PROCESSOR_CHAIN_H_
#define CORVAX_CORE_PROCESSOR_CORVAX_PROCESSOR_CHAIN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "corvax/core/processor/corvax_processor_protocol.h"

// Runs its steps one after another over one request record, each on the
// queue it asks for. Callbacks hold the chain weakly: its starter owns it.
class CorvaxProcessorChain : public std::enable_shared_from_this<CorvaxProcessorChain> {
 public:
  using ProgressBlock = std::function<void(float)>;
  using CompletionBlock =
      std::function<void(bool success, CorvaxErrorPtr error, CorvaxProcessorParamPtr param)>;
  using Steps = std::vector<std::shared_ptr<CorvaxProcessorProtocol>>;

  explicit CorvaxProcessorChain(Steps processors);

  // Fetch the configuration, hand it back.
  static std::shared_ptr<CorvaxProcessorChain> fetchOnlyChain();
  // Fetch, judge, download when newer, record.
  static std::shared_ptr<CorvaxProcessorChain> loadChain();
  // Download, check, unpack, check the unpacked files.
  static std::shared_ptr<CorvaxProcessorChain> downloadSubChain();

  void startWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync,
                      ProgressBlock progressBlock, CompletionBlock completionBlock);
  void nextWithParam(const CorvaxProcessorParamPtr& param, int32_t runAsync);
  void endWithParam(const CorvaxProcessorParamPtr& param, const CorvaxErrorPtr& error);

  const Steps& processors() const { return processors_; }

 private:
  Steps processors_;
  size_t current_ = 0;
  ProgressBlock progressBlock_;
  CompletionBlock completionBlock_;
};

using CorvaxProcessorChainPtr = std::shared_ptr<CorvaxProcessorChain>;

#endif  // CORVAX_CORE_PROCESSOR_CORVAX_PROCESSOR_CHAIN_H_
