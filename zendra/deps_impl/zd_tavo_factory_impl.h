#ifndef ZENDRA_DEPS_IMPL_ZD_TAVO_FACTORY_IMPL_H_
#define ZENDRA_DEPS_IMPL_ZD_TAVO_FACTORY_IMPL_H_

#include <memory>
#include <string>

#include "platform/vantry_export.h"
#include "zendra/core/zolt_kv_storage_factory_protocol.h"

// Opens client storages as Tavo stores. Initialising is process-wide: it
// sets the root of stores opened afterwards and sends every store log line
// into the client log.
class VANTRY_API ZDTavoFactoryImpl final : public ZOLTKVStorageFactoryProtocol {
 public:
  static std::shared_ptr<ZDTavoFactoryImpl> sharedInstance();

  std::shared_ptr<ZOLTKVStorageProtocol> createKVStorageWithName(std::string name) override;
  void initializeKVStorage(std::string directory) override;
};

#endif  // ZENDRA_DEPS_IMPL_ZD_TAVO_FACTORY_IMPL_H_
