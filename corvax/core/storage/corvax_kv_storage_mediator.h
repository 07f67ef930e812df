// Holds one injected storage and refuses loudly when there is none.
#ifndef VANTRY_CORVAX_CORE_STORAGE_CORVAX_KV_STORAGE_MEDIATOR_H_
#define VANTRY_CORVAX_CORE_STORAGE_CORVAX_KV_STORAGE_MEDIATOR_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvax/core/storage/corvax_kv_storage_protocol.h"
#include "platform/vantry_export.h"

// Every operation throws std::runtime_error when the storage is null.
class VANTRY_API CorvaxKVStorageMediator {
 public:
  explicit CorvaxKVStorageMediator(std::shared_ptr<CorvaxKVStorageProtocol> storage);

  std::vector<std::string> allKeys();
  void clearAll();
  std::shared_ptr<CorvaxConfigItem> objectForKey(const std::string& key);
  void removeValueForKey(const std::string& key);
  bool setObject(std::shared_ptr<CorvaxConfigItem> value, const std::string& key);
  void setUpdateCallback(std::function<void()> callback);
  void sync();

 private:
  CorvaxKVStorageProtocol& storage();

  std::shared_ptr<CorvaxKVStorageProtocol> storage_;
};

#endif  // VANTRY_CORVAX_CORE_STORAGE_CORVAX_KV_STORAGE_MEDIATOR_H_
