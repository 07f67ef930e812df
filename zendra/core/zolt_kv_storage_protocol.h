#ifndef ZENDRA_CORE_ZOLT_KV_STORAGE_PROTOCOL_H_
#define ZENDRA_CORE_ZOLT_KV_STORAGE_PROTOCOL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vantry_export.h"
#include "zendra/core/config.h"

// The client's key-value storage of one configuration space. Held by shared
// pointers only, so it has no virtual destructor; implementations must be
// safe to call from several threads.
class VANTRY_API ZOLTKVStorageProtocol {
 public:
  virtual bool containsKey(std::string key) = 0;
  virtual std::vector<std::string> allKeys() = 0;
  virtual bool setData(const std::vector<uint8_t>& data, std::string key) = 0;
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
  virtual bool setObject(const zendra::Config& object, std::string key) = 0;
  virtual zendra::Config objectForKey(std::string key) = 0;
  virtual void clearAll() = 0;
  virtual void trim() = 0;
  virtual void clearMemoryCache() = 0;
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual void sync() = 0;

 protected:
  ~ZOLTKVStorageProtocol() = default;
};

#endif  // ZENDRA_CORE_ZOLT_KV_STORAGE_PROTOCOL_H_
