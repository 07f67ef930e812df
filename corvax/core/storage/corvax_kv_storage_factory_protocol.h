// Makes the hub's key-value storages; injected through the hub's parameters.
#ifndef VANTRY_CORVAX_CORE_STORAGE_CORVAX_KV_STORAGE_FACTORY_PROTOCOL_H_
#define VANTRY_CORVAX_CORE_STORAGE_CORVAX_KV_STORAGE_FACTORY_PROTOCOL_H_

#include <memory>
#include <string>

#include "corvax/core/storage/corvax_kv_storage_protocol.h"
#include "platform/vantry_export.h"

// Shared-pointer owned like the storages; implementations must be final.
class VANTRY_API CorvaxKVStorageFactoryProtocol {
 public:
  virtual std::shared_ptr<CorvaxKVStorageProtocol> createKVStorageWithName(std::string name,
                                                                           bool multiProcess) = 0;
  // By value like every text of the storage interfaces.
  virtual void initializeKVStorage(
      std::string directory) {  // NOLINT(performance-unnecessary-value-param)
    (void)directory;
  }

 protected:
  CorvaxKVStorageFactoryProtocol() = default;
  CorvaxKVStorageFactoryProtocol(const CorvaxKVStorageFactoryProtocol&) = default;
  CorvaxKVStorageFactoryProtocol& operator=(const CorvaxKVStorageFactoryProtocol&) = default;
  ~CorvaxKVStorageFactoryProtocol() = default;
};

#endif  // VANTRY_CORVAX_CORE_STORAGE_CORVAX_KV_STORAGE_FACTORY_PROTOCOL_H_
