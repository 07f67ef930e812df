/*
 * Declares the adapter that lets the client's key-value storage protocol run over a Tavo store.
 * Each adapter holds a shared reference to one store and overrides every protocol method, so
 * callers work only through the protocol while the store stays behind the adapter.
 */
#ifndef ZENDRA_DEPS_IMPL_ZD_TAVO_IMPL_H_
#define ZENDRA_DEPS_IMPL_ZD_TAVO_IMPL_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/vantry_export.h"
#include "zendra/core/zolt_kv_storage_protocol.h"

class Tavo;

// The client's storage on a Tavo store; the store serialises every call.
// The store stays open while some storage uses it.
class VANTRY_API ZDTavoImpl final : public ZOLTKVStorageProtocol {
 public:
  // The store handle is taken by value and kept; several adapters can share one store by being
  // built from the same shared pointer.
  explicit ZDTavoImpl(std::shared_ptr<Tavo> store);
  ~ZDTavoImpl() = default;
  // Copying is disabled, so each adapter object is unique; sharing goes through the store pointer
  // instead.
  ZDTavoImpl(const ZDTavoImpl&) = delete;
  ZDTavoImpl& operator=(const ZDTavoImpl&) = delete;

  bool containsKey(std::string key) override;
  std::vector<std::string> allKeys() override;
  bool setData(const std::vector<uint8_t>& data, std::string key) override;
  std::vector<uint8_t> dataForKey(std::string key) override;
  void removeValueForKey(std::string key) override;
  void removeValuesForKeys(std::vector<std::string> keys) override;
  bool setString(std::string key, std::string value) override;
  std::string stringForKey(std::string key) override;
  bool setDouble(double value, std::string key) override;
  double doubleForKey(std::string key) override;
  bool setBool(bool value, std::string key) override;
  bool boolForKey(std::string key) override;
  bool setObject(const zendra::Config& object, std::string key) override;
  zendra::Config objectForKey(std::string key) override;
  void clearAll() override;
  void trim() override;
  void clearMemoryCache() override;
  void lock() override;
  void unlock() override;
  void sync() override;

 private:
  std::shared_ptr<Tavo> store_;
};

#endif  // ZENDRA_DEPS_IMPL_ZD_TAVO_IMPL_H_
