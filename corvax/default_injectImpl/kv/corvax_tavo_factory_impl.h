// Makes the hub's default Tavo-backed storages.
#ifndef VANTRY_CORVAX_DEFAULT_INJECTIMPL_KV_CORVAX_TAVO_FACTORY_IMPL_H_
#define VANTRY_CORVAX_DEFAULT_INJECTIMPL_KV_CORVAX_TAVO_FACTORY_IMPL_H_

#include <memory>
#include <string>

#include "corvax/core/storage/corvax_kv_storage_factory_protocol.h"
#include "platform/vantry_export.h"

class VANTRY_API CorvaxTavoFactoryImpl final : public CorvaxKVStorageFactoryProtocol {
 public:
  static std::shared_ptr<CorvaxTavoFactoryImpl> sharedInstance();

  // Null for an empty name, else a new CorvaxTavoImpl.
  std::shared_ptr<CorvaxKVStorageProtocol> createKVStorageWithName(std::string name,
                                                                   bool multiProcess) override;
  // Process-wide: stores opened afterwards lie under `directory`, and store
  // log lines from then on go to the active hub's logger (dropped when it has
  // none), never to standard output.
  void initializeKVStorage(std::string directory) override;
};

#endif  // VANTRY_CORVAX_DEFAULT_INJECTIMPL_KV_CORVAX_TAVO_FACTORY_IMPL_H_
