// The key-value storage the hub keeps its configuration records in.
#ifndef VANTRY_CORVAX_CORE_STORAGE_CORVAX_KV_STORAGE_PROTOCOL_H_
#define VANTRY_CORVAX_CORE_STORAGE_CORVAX_KV_STORAGE_PROTOCOL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vantry_export.h"

class CorvaxConfigItem;

// Slot order is part of the injection contract. Objects are owned through
// shared pointers only, so the destructor is not part of the interface;
// implementations must be final.
class VANTRY_API CorvaxKVStorageProtocol {
 public:
  virtual bool containsKey(std::string key) = 0;
  virtual std::vector<std::string> allKeys() = 0;
  virtual bool setData(const std::vector<uint8_t>& value, std::string key) = 0;
  virtual std::vector<uint8_t> dataForKey(std::string key) = 0;
  virtual void removeValueForKey(std::string key) = 0;
  virtual void removeValuesForKeys(std::vector<std::string> keys) = 0;
  // The key comes first here, unlike every other setter.
  virtual bool setString(std::string key, std::string value) = 0;
  virtual std::string stringForKey(std::string key) = 0;
  virtual bool setDouble(double value, std::string key) = 0;
  virtual double doubleForKey(std::string key) = 0;
  virtual bool setBool(bool value, std::string key) = 0;
  virtual bool boolForKey(std::string key) = 0;
  virtual bool setObject(std::shared_ptr<CorvaxConfigItem> value, std::string key) = 0;
  virtual std::shared_ptr<CorvaxConfigItem> objectForKey(std::string key) = 0;
  virtual void clearAll() = 0;
  virtual void trim() = 0;
  virtual void clearMemoryCache() = 0;
  virtual void sync() = 0;
  virtual void setUpdateCallback(std::function<void()> callback) = 0;

 protected:
  CorvaxKVStorageProtocol() = default;
  CorvaxKVStorageProtocol(const CorvaxKVStorageProtocol&) = default;
  CorvaxKVStorageProtocol& operator=(const CorvaxKVStorageProtocol&) = default;
  ~CorvaxKVStorageProtocol() = default;
};

#endif  // VANTRY_CORVAX_CORE_STORAGE_CORVAX_KV_STORAGE_PROTOCOL_H_
