/*
 * Keeps one ZendraConfig behind a shared mutex so many threads can read settings while switches
 * change them. Each getter takes a reader lock and returns a copy of one field, so no caller holds
 * a reference into config_. Each setter takes the writer lock for a single assignment and neither
 * checks nor normalizes the value. A reader that needs several fields to agree should use
 * Snapshot, since a setter may run between two separate getter calls.
 */
#include "zendra/core/internal/zendra_setting.h"

#include <utility>

namespace zendra {

using ReadLock = platform::ReaderLock;
using WriteLock = platform::MutexLock<platform::SharedMutex>;

ZendraSetting::ZendraSetting(ZendraConfig config) : config_(std::move(config)) {}

// Copies the whole config under one read lock, so every field comes from the same moment;
// GenerateStorageId builds its id from this.
ZendraConfig ZendraSetting::Snapshot() const {
  ReadLock lock(&mutex_);
  return config_;
}

std::string ZendraSetting::GetAppId() const {
  ReadLock lock(&mutex_);
  return config_.app_id;
}

int32_t ZendraSetting::GetSystemId() const {
  ReadLock lock(&mutex_);
  return config_.system_id;
}

int32_t ZendraSetting::GetTarget() const {
  ReadLock lock(&mutex_);
  return config_.target;
}

std::string ZendraSetting::GetLogicEnvironment() const {
  ReadLock lock(&mutex_);
  return config_.logic_environment;
}

std::string ZendraSetting::GetUserId() const {
  ReadLock lock(&mutex_);
  return config_.user_id;
}

int32_t ZendraSetting::GetHostEnvironment() const {
  ReadLock lock(&mutex_);
  return config_.host_environment;
}

int32_t ZendraSetting::GetUpdateInterval() const {
  ReadLock lock(&mutex_);
  return config_.update_interval;
}

std::map<std::string, std::string> ZendraSetting::GetCustomProperties() const {
  ReadLock lock(&mutex_);
  return config_.custom_properties;
}

ZendraTabBizSettings ZendraSetting::GetTabBizSettings() const {
  ReadLock lock(&mutex_);
  return config_.tab_biz_settings;
}

// An empty key is answered false without locking. fixed_keys has no setter here, so it keeps the
// set the constructor received.
bool ZendraSetting::IsFixedKey(const std::string& key) const {
  if (key.empty()) return false;
  ReadLock lock(&mutex_);
  return config_.fixed_keys.count(key) != 0;
}

void ZendraSetting::SetLogicEnvironment(const std::string& environment) {
  WriteLock lock(&mutex_);
  config_.logic_environment = environment;
}

void ZendraSetting::SetUserId(const std::string& user_id) {
  WriteLock lock(&mutex_);
  config_.user_id = user_id;
}

void ZendraSetting::SetHostEnvironment(int32_t host_environment) {
  WriteLock lock(&mutex_);
  config_.host_environment = host_environment;
}

void ZendraSetting::SetUpdateInterval(int32_t seconds) {
  WriteLock lock(&mutex_);
  config_.update_interval = seconds;
}

// The map is taken by value and moved in, so any copy happens at the caller and the lock covers
// only the move.
void ZendraSetting::SetCustomProperties(std::map<std::string, std::string> properties) {
  WriteLock lock(&mutex_);
  config_.custom_properties = std::move(properties);
}

void ZendraSetting::SetTabBizSettings(ZendraTabBizSettings settings) {
  WriteLock lock(&mutex_);
  config_.tab_biz_settings = std::move(settings);
}

}  // namespace zendra
