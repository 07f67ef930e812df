#ifndef ZENDRA_CORE_DEPENDENCY_INJECTOR_H_
#define ZENDRA_CORE_DEPENDENCY_INJECTOR_H_

#include <memory>

class ZOLTKVStorageFactoryProtocol;

namespace zendra {

class ILog;
class INetwork;

// What an application may replace; a null member gets the default at Init:
// a LogImpl without sinks, the HTTPS NetworkImpl, and the process-wide store
// factory rooted at Init's path. An injected factory must already be
// initialised. The service shares ownership until it is destroyed.
struct DependencyInjector {
  std::shared_ptr<ILog> log;
  std::shared_ptr<INetwork> network;
  std::shared_ptr<ZOLTKVStorageFactoryProtocol> kv_storage_factory;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_DEPENDENCY_INJECTOR_H_
