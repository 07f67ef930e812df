#ifndef ZENDRA_CORE_DEPENDENCY_INJECTOR_H_
#define ZENDRA_CORE_DEPENDENCY_INJECTOR_H_

#include <memory>

class ZOLTKVStorageFactoryProtocol;

namespace zendra {

class ILog;
class INetwork;

// What an application may replace; a null member gets the default at Init.
struct DependencyInjector {
  std::shared_ptr<ILog> log;
  std::shared_ptr<INetwork> network;
  std::shared_ptr<ZOLTKVStorageFactoryProtocol> kv_storage_factory;
};

}  // namespace zendra

#endif  // ZENDRA_CORE_DEPENDENCY_INJECTOR_H_
