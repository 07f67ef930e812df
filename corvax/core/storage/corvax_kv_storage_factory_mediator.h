// Holds the injected storage factory with the hub's directory and process mode.
#ifndef VANTRY_CORVAX_CORE_STORAGE_CORVAX_KV_STORAGE_FACTORY_MEDIATOR_H_
#define VANTRY_CORVAX_CORE_STORAGE_CORVAX_KV_STORAGE_FACTORY_MEDIATOR_H_

#include <memory>
#include <string>

#include "corvax/core/storage/corvax_kv_storage_factory_protocol.h"
#include "corvax/core/storage/corvax_kv_storage_mediator.h"
#include "platform/vantry_export.h"

class VANTRY_API CorvaxKVStorageFactoryMediator {
 public:
  // Initialises the factory with `directory` at once, so stores opened later
  // land there.
  CorvaxKVStorageFactoryMediator(std::shared_ptr<CorvaxKVStorageFactoryProtocol> factory,
                                 std::string directory, bool multiProcess);

  // Both throw std::runtime_error when there is no factory.
  void initializeKVStorage(const std::string& directory);
  // Never null; the wrapped storage may be, and then its first use throws.
  std::shared_ptr<CorvaxKVStorageMediator> createKVStorageWithName(const std::string& name);

  const std::string& directory() const { return directory_; }
  bool multiProcess() const { return multi_process_; }

 private:
  CorvaxKVStorageFactoryProtocol& factory();

  std::shared_ptr<CorvaxKVStorageFactoryProtocol> factory_;
  std::string directory_;
  bool multi_process_;
};

#endif  // VANTRY_CORVAX_CORE_STORAGE_CORVAX_KV_STORAGE_FACTORY_MEDIATOR_H_
