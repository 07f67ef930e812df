/*
 * Backs the hub's key-value storage with one shared Tavo store and signals changes between
 * processes through a four-byte counter in named shared memory. In multi-process mode the
 * constructor starts a thread that creates or opens the counter, then wakes once a second to
 * compare it with the last value seen and runs the update callback whenever it moved. sync
 * increments the counter under a named mutex, so every listener on that memory name reacts, this
 * object's own listener included. The object and its thread share a Listener whose mutex guards
 * the stop flag, the readiness flags and the callback. Storage calls go straight to the store and
 * give empty, zero or false when it is missing.
 */
#include "corvax/default_injectImpl/kv/corvax_tavo_impl.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

#include "corvax/core/log/corvax_log.h"
#include "corvax/core/model/corvax_config_item.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "tavo/core/tavo.h"

namespace {

// Size of the mapping, which holds the counter as one int32.
constexpr std::size_t kCounterSize = 4;

void logLine(ZOLTLogLevel level, int line, const char* function, const std::string& message) {
  corvaxWriteLog(level, __FILE__, line, function, message);
}

}  // namespace

CorvaxTavoImpl::CorvaxTavoImpl(const std::string& name, bool multiProcess)
    : CorvaxTavoImpl(name, multiProcess, SignalNames()) {}

CorvaxTavoImpl::CorvaxTavoImpl(const std::string& name, bool multiProcess, SignalNames names)
    : name_(name),
      multi_process_(multiProcess),
      names_(std::move(names)),
      listener_(std::make_shared<Listener>()) {
  if (name_.empty()) throw std::invalid_argument("Name cannot be empty");
  // Other processes may write the same store whatever this hub's mode is.
  store_ = Tavo::sharedTavoWithID(name_, TAVO_MULTI_PROCESS, 0);
  if (multi_process_) {
    // std::thread copies its arguments, so the thread holds its own reference to the Listener and
    // its own copy of the memory name.
    thread_ = std::thread(&CorvaxTavoImpl::listenForUpdates, listener_, names_.sharedMemory);
  }
}

CorvaxTavoImpl::~CorvaxTavoImpl() {
  {
    // Setting stop under the mutex keeps the thread's wait predicate from missing it between the
    // check and going to sleep.
    std::lock_guard<std::mutex> guard(listener_->mutex);
    listener_->stop = true;
  }
  listener_->wake.notify_all();
  // Without multi-process mode no thread was started.
  if (!thread_.joinable()) return;
  // Released from inside its own callback: the thread keeps the shared state
  // alive and leaves as soon as the callback returns.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void CorvaxTavoImpl::listenForUpdates(const std::shared_ptr<Listener>& listener,
                                      const std::string& memoryName) {
  platform::SharedMemory counter;
  int err = counter.createOrOpen(memoryName, kCounterSize);
  if (err != 0) {
    logLine(ZOLTLogLevel::Error, __LINE__, "CorvaxTavoImpl::listenForUpdates",
            "Could not create file mapping object (" + std::to_string(err) + ").");
    {
      std::lock_guard<std::mutex> guard(listener->mutex);
      listener->failed = true;
    }
    listener->wake.notify_all();
    return;
  }
  // A new or zero counter is set to 1 before the first reading.
  if (counter.loadInt32() <= 0) counter.storeInt32(1);
  int32_t lastSeen = counter.loadInt32();
  {
    std::lock_guard<std::mutex> guard(listener->mutex);
    listener->listening = true;
  }
  listener->wake.notify_all();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(listener->mutex);
      // This wait returns true as soon as stop is set; otherwise it times out after a second and
      // the counter is polled. For example, with lastSeen at 5 another process syncs to 6, and
      // within about a second the loop logs 6 and runs the callback once. Two syncs in the same
      // second give one callback.
      if (listener->wake.wait_for(lock, std::chrono::seconds(1),
                                  [&listener] { return listener->stop; })) {
        break;
      }
    }
    int32_t now = counter.loadInt32();
    if (now == lastSeen) continue;
    lastSeen = now;
    logLine(ZOLTLogLevel::Warn, __LINE__, "CorvaxTavoImpl::listenForUpdates",
            "++++++++ tavo shared version update to " + std::to_string(now));
    notifyUpdates(*listener);
  }
  counter.close();
}

bool CorvaxTavoImpl::waitUntilListening(std::chrono::milliseconds timeout) const {
  if (!thread_.joinable()) return false;
  std::unique_lock<std::mutex> lock(listener_->mutex);
  listener_->wake.wait_for(lock, timeout, [this] {
    return listener_->listening || listener_->failed || listener_->stop;
  });
  return listener_->listening;
}

void CorvaxTavoImpl::notifyUpdates(Listener& listener) {
  // The callback is copied under the mutex and run outside it, so it may replace the callback or
  // destroy this storage without blocking on that mutex.
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> guard(listener.mutex);
    if (listener.stop) return;
    callback = listener.callback;
  }
  if (callback) callback();
}

void CorvaxTavoImpl::readUpdates() {
  platform::SharedMemory counter;
  // Opens without creating, so a sync before any listener has set up the counter only logs the
  // error.
  int err = counter.openExisting(names_.sharedMemory, kCounterSize);
  if (err != 0) {
    logLine(ZOLTLogLevel::Error, __LINE__, "CorvaxTavoImpl::readUpdates",
            "Could not open file mapping object (" + std::to_string(err) + ").");
    return;
  }
  platform::NamedMutex mutex;
  err = mutex.open(names_.mutex);
  if (err != 0) {
    logLine(ZOLTLogLevel::Error, __LINE__, "CorvaxTavoImpl::readUpdates",
            "Could not create mutex (" + std::to_string(err) + ").");
    return;
  }
  // The read and the increment both happen while the named mutex is held, so two processes syncing
  // at once each count. A failed lock drops the signal without logging.
  if (mutex.lock() != 0) return;
  counter.storeInt32(counter.loadInt32() + 1);
  mutex.unlock();
}

bool CorvaxTavoImpl::containsKey(std::string key) {
  return store_ && store_->containsKey(key);
}

std::vector<std::string> CorvaxTavoImpl::allKeys() {
  return store_ ? store_->allKeys() : std::vector<std::string>();
}

bool CorvaxTavoImpl::setData(const std::vector<uint8_t>& value, std::string key) {
  (void)value;
  (void)key;
  return false;
}

std::vector<uint8_t> CorvaxTavoImpl::dataForKey(std::string key) {
  return store_ ? store_->getBytes(key) : std::vector<uint8_t>();
}

void CorvaxTavoImpl::removeValueForKey(std::string key) {
  if (store_) store_->removeValueForKey(key);
}

void CorvaxTavoImpl::removeValuesForKeys(std::vector<std::string> keys) {
  if (store_) store_->removeValuesForKeys(keys);
}

bool CorvaxTavoImpl::setString(std::string key, std::string value) {
  return store_ && store_->setString(value, key);
}

std::string CorvaxTavoImpl::stringForKey(std::string key) {
  std::string value;
  // An empty text comes back for a missing key, a failed read or a missing store.
  if (!store_ || !store_->getString(key, value)) value.clear();
  return value;
}

bool CorvaxTavoImpl::setDouble(double value, std::string key) {
  return store_ && store_->setDouble(value, key);
}

double CorvaxTavoImpl::doubleForKey(std::string key) {
  return store_ ? store_->getDouble(key, 0.0) : 0.0;
}

bool CorvaxTavoImpl::setBool(bool value, std::string key) {
  return store_ && store_->setBool(value, key);
}

bool CorvaxTavoImpl::boolForKey(std::string key) {
  return store_ && store_->getBool(key, false);
}

bool CorvaxTavoImpl::setObject(std::shared_ptr<CorvaxConfigItem> value, std::string key) {
  // A null item or a missing store stores nothing; a serialisation exception is logged and
  // answered with false.
  if (!value || !store_) return false;
  std::string json;
  try {
    json = value->toJsonString();
  } catch (const std::exception& e) {
    logLine(ZOLTLogLevel::Error, __LINE__, "CorvaxTavoImpl::setObject",
            std::string("Error serializing JSON object: ") + e.what());
    return false;
  }
  return store_->setString(json, key);
}

std::shared_ptr<CorvaxConfigItem> CorvaxTavoImpl::objectForKey(std::string key) {
  return std::make_shared<CorvaxConfigItem>(stringForKey(std::move(key)));
}

void CorvaxTavoImpl::clearAll() {
  if (store_) store_->clearAll(false);
}

void CorvaxTavoImpl::trim() {
  if (store_) store_->trim();
}

void CorvaxTavoImpl::clearMemoryCache() {
  if (store_) store_->clearMemoryCache(false);
}

void CorvaxTavoImpl::sync() {
  // A single-process storage signals nothing.
  if (multi_process_) readUpdates();
}

void CorvaxTavoImpl::setUpdateCallback(std::function<void()> callback) {
  // Held under the listener's mutex, so notifyUpdates copies either the old callback or the new
  // one, never a half-assigned one.
  std::lock_guard<std::mutex> guard(listener_->mutex);
  listener_->callback = std::move(callback);
}
