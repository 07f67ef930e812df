#ifndef CORVAX_CORE_MEDIATOR_THREAD_ZOLT_THREAD_POOL_PROTOCOL_H_
#define CORVAX_CORE_MEDIATOR_THREAD_ZOLT_THREAD_POOL_PROTOCOL_H_

#include <cstdint>
#include <functional>

#include "platform/vantry_export.h"

using ZOLTThreadTask = std::function<void()>;

// A host's own thread pool; the hub ignores the returned numbers.
class VANTRY_API ZOLTThreadPoolProtocol {
 public:
  virtual int32_t runSimpleTask(ZOLTThreadTask task) = 0;
  virtual int32_t runUtilityTask(ZOLTThreadTask task) = 0;
  virtual int32_t runIOTask(ZOLTThreadTask task) = 0;
  virtual ~ZOLTThreadPoolProtocol() = default;
};

#endif  // CORVAX_CORE_MEDIATOR_THREAD_ZOLT_THREAD_POOL_PROTOCOL_H_
