#ifndef ZENDRA_CORE_ZOLT_KV_STORAGE_FACTORY_PROTOCOL_H_
#define ZENDRA_CORE_ZOLT_KV_STORAGE_FACTORY_PROTOCOL_H_

#include <memory>
#include <string>

#include "platform/vantry_export.h"
#include "zendra/core/zolt_kv_storage_protocol.h"

// Opens the storage of a configuration space by its storage id.
class VANTRY_API ZOLTKVStorageFactoryProtocol {
 public:
  // Null when the storage cannot be opened.
  virtual std::shared_ptr<ZOLTKVStorageProtocol> createKVStorageWithName(std::string name) = 0;
  // Sets the folder of storages opened afterwards.
  virtual void initializeKVStorage(std::string directory) = 0;

 protected:
  ~ZOLTKVStorageFactoryProtocol() = default;
};

#endif  // ZENDRA_CORE_ZOLT_KV_STORAGE_FACTORY_PROTOCOL_H_
