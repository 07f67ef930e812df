// The hub's default key-value storage: one Tavo store, plus the change signal
// that tells every process sharing the stores that one of them synced.
#ifndef VANTRY_CORVAX_DEFAULT_INJECTIMPL_KV_CORVAX_TAVO_IMPL_H_
#define VANTRY_CORVAX_DEFAULT_INJECTIMPL_KV_CORVAX_TAVO_IMPL_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvax/core/storage/corvax_kv_storage_protocol.h"
#include "platform/vantry_export.h"

class Tavo;

class VANTRY_API CorvaxTavoImpl final : public CorvaxKVStorageProtocol {
 public:
  // Names of the machine-wide change counter and of the mutex guarding it.
  struct SignalNames {
    std::string sharedMemory = "TavoSharedMemory";
    std::string mutex = "Global\\CORVAX_TAVO_Mutex";
  };

  // Throws std::invalid_argument for an empty name. With `multiProcess` a
  // listener thread polls the counter once a second and runs the update
  // callback whenever it moved.
  CorvaxTavoImpl(const std::string& name, bool multiProcess);
  CorvaxTavoImpl(const std::string& name, bool multiProcess, SignalNames names);
  // Stops and joins the listener.
  ~CorvaxTavoImpl();
  CorvaxTavoImpl(const CorvaxTavoImpl&) = delete;
  CorvaxTavoImpl& operator=(const CorvaxTavoImpl&) = delete;

  bool containsKey(std::string key) override;
  std::vector<std::string> allKeys() override;
  // Raw bytes are not part of the hub's records: stores nothing, answers false.
  bool setData(const std::vector<uint8_t>& value, std::string key) override;
  std::vector<uint8_t> dataForKey(std::string key) override;
  void removeValueForKey(std::string key) override;
  void removeValuesForKeys(std::vector<std::string> keys) override;
  bool setString(std::string key, std::string value) override;
  std::string stringForKey(std::string key) override;
  bool setDouble(double value, std::string key) override;
  double doubleForKey(std::string key) override;
  bool setBool(bool value, std::string key) override;
  bool boolForKey(std::string key) override;
  bool setObject(std::shared_ptr<CorvaxConfigItem> value, std::string key) override;
  // Never null: an absent key gives the item read from the empty text.
  std::shared_ptr<CorvaxConfigItem> objectForKey(std::string key) override;
  void clearAll() override;
  void trim() override;
  void clearMemoryCache() override;
  // In multi-process mode bumps the shared counter; it does not flush.
  void sync() override;
  void setUpdateCallback(std::function<void()> callback) override;

  const std::string& name() const { return name_; }
  // Waits until the listener watches the counter, so that every later sync
  // anywhere reaches it. False on time-out, without a listener, or when the
  // counter could not be set up.
  bool waitUntilListening(std::chrono::milliseconds timeout) const;

 private:
  // Shared with the listener thread, which may outlive this object only when
  // the object is destroyed from inside its own update callback.
  struct Listener {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool listening = false;
    bool failed = false;
    std::function<void()> callback;
  };

  static void listenForUpdates(const std::shared_ptr<Listener>& listener,
                               const std::string& memoryName);
  static void notifyUpdates(Listener& listener);
  void readUpdates();

  std::string name_;
  bool multi_process_;
  SignalNames names_;
  std::shared_ptr<Tavo> store_;  // open while some storage uses it
  std::shared_ptr<Listener> listener_;
  std::thread thread_;
};

#endif  // VANTRY_CORVAX_DEFAULT_INJECTIMPL_KV_CORVAX_TAVO_IMPL_H_
