// Real in-memory stand-ins and fixtures shared by the hub's storage tests.
#ifndef TESTS_CORVAX_STORAGE_CORVAX_STORAGE_TEST_SUPPORT_H_
#define TESTS_CORVAX_STORAGE_CORVAX_STORAGE_TEST_SUPPORT_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvax/core/log/zolt_log_protocol.h"
#include "corvax/core/mediator/corvax_active_param.h"
#include "corvax/core/model/corvax_config_item.h"
#include "corvax/core/model/corvax_param.h"
#include "corvax/core/storage/corvax_kv_storage_factory_protocol.h"
#include "corvax/core/storage/corvax_kv_storage_protocol.h"

namespace corvax_test {

// Keeps objects as their JSON text, like a persistent store would.
class InMemoryKVStorage final : public CorvaxKVStorageProtocol {
 public:
  bool containsKey(std::string key) override {
    std::lock_guard<std::mutex> g(mutex_);
    return values_.count(key) != 0;
  }
  std::vector<std::string> allKeys() override {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<std::string> keys;
    for (const auto& e : values_) keys.push_back(e.first);
    return keys;
  }
  // Bytes go into the same string map that setString uses, so a key written one way can be read
  // the other.
  bool setData(const std::vector<uint8_t>& value, std::string key) override {
    std::lock_guard<std::mutex> g(mutex_);
    values_[key].assign(value.begin(), value.end());
    return true;
  }
  // A missing key yields an empty vector, which cannot be told apart from an empty stored value.
  std::vector<uint8_t> dataForKey(std::string key) override {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return {};
    return std::vector<uint8_t>(it->second.begin(), it->second.end());
  }
  void removeValueForKey(std::string key) override {
    std::lock_guard<std::mutex> g(mutex_);
    values_.erase(key);
  }
  void removeValuesForKeys(std::vector<std::string> keys) override {
    std::lock_guard<std::mutex> g(mutex_);
    for (const auto& k : keys) values_.erase(k);
  }
  bool setString(std::string key, std::string value) override {
    std::lock_guard<std::mutex> g(mutex_);
    values_[key] = value;
    return true;
  }
  std::string stringForKey(std::string key) override {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
  }
  // Doubles are stored as std::to_string text with six decimals, so 0.1234567 reads back as
  // 0.123457.
  bool setDouble(double value, std::string key) override {
    return setString(key, std::to_string(value));
  }
  double doubleForKey(std::string key) override {
    std::string s = stringForKey(key);
    // A missing key returns 0.0. stod throws if the key holds text that is not a number.
    return s.empty() ? 0.0 : std::stod(s);
  }
  bool setBool(bool value, std::string key) override { return setString(key, value ? "1" : "0"); }
  // Only "1" reads as true; any other stored text, or a missing key, reads as false.
  bool boolForKey(std::string key) override { return stringForKey(key) == "1"; }
  // value must be non-null because it is dereferenced. Only its JSON text is kept.
  bool setObject(std::shared_ptr<CorvaxConfigItem> value, std::string key) override {
    std::lock_guard<std::mutex> g(mutex_);
    ++setObjectCalls;
    values_[key] = value->toJsonString();
    return true;
  }
  std::shared_ptr<CorvaxConfigItem> objectForKey(std::string key) override {
    // Each call parses a new item from the stored text, so callers never share one object.
    return std::make_shared<CorvaxConfigItem>(stringForKey(key));
  }
  void clearAll() override {
    std::lock_guard<std::mutex> g(mutex_);
    values_.clear();
  }
  // trim and clearMemoryCache do nothing here.
  void trim() override {}
  void clearMemoryCache() override {}
  void sync() override {
    std::lock_guard<std::mutex> g(mutex_);
    ++syncCalls;
  }
  void setUpdateCallback(std::function<void()> callback) override {
    std::lock_guard<std::mutex> g(mutex_);
    callback_ = std::move(callback);
  }
  // What another process's sync would cause.
  void fireUpdate() {
    // Copies the callback under the lock and calls it after the lock is released, so a callback
    // that calls back into this store does not deadlock on the non-recursive mutex.
    std::function<void()> cb;
    {
      std::lock_guard<std::mutex> g(mutex_);
      cb = callback_;
    }
    if (cb) cb();
  }

  // Public counts that tests read once the calls are done.
  int setObjectCalls = 0;
  int syncCalls = 0;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
  std::function<void()> callback_;
};

// Records every call in order in calls and hands out one shared store per name.
class InMemoryKVFactory final : public CorvaxKVStorageFactoryProtocol {
 public:
  std::shared_ptr<CorvaxKVStorageProtocol> createKVStorageWithName(std::string name,
                                                                   bool multiProcess) override {
    // The call is recorded before the empty-name check, so a nullptr result still leaves a
    // "create:" entry.
    calls.push_back("create:" + name + (multiProcess ? ":multi" : ":single"));
    if (name.empty()) return nullptr;
    // A repeated name returns the same store, which is created on first request.
    auto& store = stores[name];
    if (!store) store = std::make_shared<InMemoryKVStorage>();
    return store;
  }
  void initializeKVStorage(std::string directory) override { calls.push_back("init:" + directory); }

  std::vector<std::string> calls;
  std::map<std::string, std::shared_ptr<InMemoryKVStorage>> stores;
};

// Keeps the level, function, line and message of each log call; tag and file are dropped.
class RecordingLogger final : public ZOLTLogProtocol {
 public:
  struct Line {
    ZOLTLogLevel level;
    std::string function;
    int32_t line;
    std::string message;
  };

  void log(ZOLTLogLevel level, const std::string& tag, const char* file, const char* function,
           int32_t line, const std::string& message) override {
    (void)tag;
    (void)file;
    std::lock_guard<std::mutex> g(mutex_);
    // A null function pointer is stored as an empty string.
    lines_.push_back({level, function ? function : "", line, message});
  }
  void setLogLevel(ZOLTLogLevel level) override { (void)level; }
  void flushLog() override {}

  // Lines from `function` whose message contains `text`.
  int count(ZOLTLogLevel level, const std::string& function, const std::string& text) const {
    std::lock_guard<std::mutex> g(mutex_);
    int n = 0;
    for (const auto& l : lines_) {
      if (l.level == level && l.function == function && l.message.find(text) != std::string::npos)
        ++n;
    }
    return n;
  }
  // Lines from `function` whose message is exactly `text`.
  int countExact(ZOLTLogLevel level, const std::string& function, const std::string& text) const {
    std::lock_guard<std::mutex> g(mutex_);
    int n = 0;
    for (const auto& l : lines_) {
      if (l.level == level && l.function == function && l.message == text) ++n;
    }
    return n;
  }
  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> g(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(mutex_);
    lines_.clear();
  }

 private:
  // mutable so the const count, countExact and lines methods can lock it.
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

class TempDir {
 public:
  // mkdtemp replaces XXXXXX with a unique suffix and creates the directory.
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvax_b_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Uses the error_code overload so the destructor never throws; if removal fails, the directory
    // stays behind.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // dir / "name" yields path + "/name" as a plain string.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
  // Creates missing parent directories first, then writes content in binary mode, replacing any
  // existing file.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

// Parameters installed as the hub's active ones for the test's lifetime, so
// components find their services and the logger records every line.
class ScopedHubParam {
 public:
  // The order matters: the logger is set first, configure may then change any field,
  // initMediatorCenter builds from the final values, and only then is the param made active.
  explicit ScopedHubParam(std::function<void(CorvaxParam&)> configure = nullptr)
      : param(std::make_shared<CorvaxParam>()), logger(std::make_shared<RecordingLogger>()) {
    param->appVersion = "1.0";
    param->depends.log = logger;
    if (configure) configure(*param);
    param->initMediatorCenter();
    CorvaxActiveParam::set(param);
  }
  // Clears the active param so later tests do not pick up this one.
  ~ScopedHubParam() { CorvaxActiveParam::set(nullptr); }
  ScopedHubParam(const ScopedHubParam&) = delete;
  ScopedHubParam& operator=(const ScopedHubParam&) = delete;

  std::shared_ptr<CorvaxParam> param;
  std::shared_ptr<RecordingLogger> logger;
};

}  // namespace corvax_test

#endif  // TESTS_CORVAX_STORAGE_CORVAX_STORAGE_TEST_SUPPORT_H_
