/*
 * Keeps the in-memory cache of decoded configuration entries for one configuration space, mirrored
 * in a key-value store. Init loads every stored entry and the context string, decodes them outside
 * the lock, installs them under the write lock and then tells the local-data-init listeners.
 * HandleResponseData checks a whole pull answer in PlanResponse before touching anything. It then
 * applies the answer to the cache under the write lock while collecting events, and writes the
 * store and delivers the events after the lock is released. A fixed key is pinned once read:
 * fixed_cache_, guarded by its own mutex taken inside the data lock, keeps serving that value and
 * suppresses change and delete events for it.
 */
#include "zendra/core/internal/data/data_manager.h"

#include <utility>

#include "zendra/core/internal/data/zendra_data_decoder.h"
#include "zendra/core/zendra_log.h"
#include "zendra/core/zendra_log_hold.h"

namespace zendra {
namespace {

using ReadLock = platform::ReaderLock;
using WriteLock = platform::MutexLock<platform::SharedMutex>;
using FixedLock = platform::MutexLock<platform::Mutex>;

// Only for this system id, with scene ids set, are cached keys absent from an answer treated as
// deleted; see MissingFromResponse.
constexpr int32_t kBizSystemId = 10013;
// A store record holds its key's length in 16 bits, less its header.
constexpr size_t kMaxStoredKeyBytes = 0xffff - 10;

// Holds the store's own lock for a scope and releases it on every exit path, including one taken
// by an exception thrown from a read.
class StorageLock {
 public:
  explicit StorageLock(ZOLTKVStorageProtocol* storage) : storage_(storage) { storage_->lock(); }
  ~StorageLock() { storage_->unlock(); }
  StorageLock(const StorageLock&) = delete;
  StorageLock& operator=(const StorageLock&) = delete;

 private:
  ZOLTKVStorageProtocol* storage_;
};

}  // namespace

// fixed_keys_ reads setting_ after the argument has been moved, so setting_ must be declared
// before it. The set of fixed keys is copied once here and does not follow later setting changes.
// A null listener set is replaced by a private one that uses kReplace for duplicates.
DataManager::DataManager(std::shared_ptr<ZendraSetting> setting,
                         std::shared_ptr<ZOLTKVStorageProtocol> storage,
                         std::shared_ptr<DataListeners> listeners)
    : setting_(std::move(setting)),
      fixed_keys_(setting_->Snapshot().fixed_keys),
      storage_(std::move(storage)),
      data_change_listeners_(listeners != nullptr ? std::move(listeners)
                                                  : std::make_shared<DataListeners>(
                                                        DataListeners::Duplicates::kReplace)) {}

void DataManager::Init() {
  ZD_LOG_INFO("Init", "Start init");
  static const char* const kLoadOp = "InitLoadData";
  ZD_LOG_INFO(kLoadOp, "Start load storage data");
  std::shared_ptr<ZOLTKVStorageProtocol> storage;
  {
    // The store handle is copied under the read lock so that no store I/O runs while mutex_ is
    // held.
    ReadLock lock(&mutex_);
    storage = storage_;
  }
  std::vector<Config> entries;
  std::string context;
  if (storage) {
    // One store lock for the whole load instead of one per read: a read
    // takes the cross-process lock each time otherwise.
    const StorageLock hold(storage.get());
    const std::vector<std::string> keys = storage->allKeys();
    entries.reserve(keys.size());
    for (const auto& key : keys) {
      // The context string shares the store with the entries; it is read separately below rather
      // than decoded as a config.
      if (key == kContextKey) continue;
      entries.push_back(storage->objectForKey(key));
      // The store key names the entry, whatever the stored text says.
      entries.back().key = key;
    }
    context = storage->stringForKey(kContextKey);
  }
  ZD_LOG_INFO(kLoadOp, "Load data success");

  static const char* const kResultOp = "OnInitLoadDataResultCallback";
  // Decoding runs before the write lock is taken; a failed decode leaves a null slot that the
  // install loop skips.
  std::vector<std::shared_ptr<ZendraData>> decoded;
  decoded.reserve(entries.size());
  for (const auto& entry : entries) {
    auto data = std::make_shared<ZendraData>(entry.key);
    if (!DecodeZendraDataFromConfig(entry, data.get())) {
      ZD_LOG_ERROR(kResultOp, "DecodeZDDataFromJson Fail, key=[%s], value=[%s]", entry.key.c_str(),
                   entry.value.c_str());
      data.reset();
    }
    decoded.push_back(std::move(data));
  }
  {
    const ZendraLogHold log_hold;  // lines reach the log once the lock is let go
    WriteLock lock(&mutex_);
    context_ = std::move(context);
    for (auto& data : decoded) {
      if (!data) continue;
      const std::string key = data->key;
      // emplace does not overwrite, so an entry already cached under the same key is kept and the
      // loaded one is dropped.
      if (!data_cache_.emplace(key, std::move(data)).second) {
        ZD_LOG_ERROR(kResultOp, "Insertion data fail, key=[%s]", key.c_str());
      }
    }
    ZD_LOG_INFO(kResultOp, "Load cache data total[%d]", static_cast<int>(data_cache_.size()));
  }
  // Set only after the cache is filled, so a reader that passes the inited_ check finds the loaded
  // entries.
  inited_ = true;
  ZD_LOG_INFO(kResultOp, "Load storage data complete");
  // Code 0 is sent even when there was no store or some entries failed to decode.
  local_data_init_listeners_.ForEach(
      [](ILocalDataInitListener* listener) { listener->OnLocalDataInitComplete(0); });
}

void DataManager::Destroy() {
  // exchange lets only the first caller go on; a second Destroy logs and returns.
  if (!Live() || destroyed_.exchange(true)) {
    ZD_LOG_ERROR("Destroy", "Is not inited");
    return;
  }
  // Once closed, no notification starts; those under way on other threads
  // end before Destroy returns.
  notifications_.Close();
  local_data_init_listeners_.Clear();
  std::shared_ptr<ZOLTKVStorageProtocol> storage;
  {
    WriteLock lock(&mutex_);
    storage = std::move(storage_);
  }
  // Closing a store may flush it: never under the data lock.
  storage.reset();
  ZD_LOG_INFO("Destroy", "Destroy complete");
}

// Each value is copied, so the caller cannot alter cached entries. This reads data_cache_
// directly, so a pinned fixed key shows its latest value here rather than the pinned one.
DataManager::DataMap DataManager::GetAllDataMap() {
  DataMap out;
  if (!inited_) {
    ZD_LOG_ERROR("GetAllDataMap", "Is not inited");
    return out;
  }
  ReadLock lock(&mutex_);
  for (const auto& [key, value] : data_cache_) {
    out.emplace_hint(out.end(), key, std::make_shared<ZendraData>(*value));
  }
  return out;
}

bool DataManager::IsEmpty() {
  ReadLock lock(&mutex_);
  return data_cache_.empty();
}

std::shared_ptr<ZendraData> DataManager::GetDataByKey(const std::string& key) {
  static const char* const kOp = "GetDataByKey";
  if (!inited_) {
    ZD_LOG_ERROR(kOp, "Is not inited");
    return nullptr;
  }
  if (key.empty()) {
    ZD_LOG_WARN(kOp, "key is empty");
    return nullptr;
  }
  const ZendraLogHold log_hold;
  ReadLock lock(&mutex_);
  return LookUpLocked(key);
}

// The caller holds mutex_ in either mode. fixed_mutex_ is taken as well because readers share
// mutex_ and may still write fixed_cache_ at the same moment. Example: fixed key "a" is first read
// as v1 and pinned; after an answer stores v2, data_cache_ holds v2, but this still returns v1.
std::shared_ptr<ZendraData> DataManager::LookUpLocked(const std::string& key) {
  static const char* const kOp = "GetDataByKey";
  const bool fixed = fixed_keys_.count(key) != 0;
  if (fixed) {
    FixedLock lock(&fixed_mutex_);
    auto it = fixed_cache_.find(key);
    if (it != fixed_cache_.end()) {
      ZD_LOG_INFO(kOp, "it_fixed_data = %s", it->second->config_value.c_str());
      return it->second;
    }
  }
  auto it = data_cache_.find(key);
  if (it == data_cache_.end()) return nullptr;
  ZD_LOG_INFO(kOp, "it_data = %s info = %s", it->second->config_value.c_str(),
              it->second->debug_info.c_str());
  if (fixed) {
    FixedLock lock(&fixed_mutex_);
    fixed_cache_[key] = it->second;
  }
  return it->second;
}

bool DataManager::IsFrozen(const std::string& key) {
  if (fixed_keys_.count(key) == 0) return false;
  FixedLock lock(&fixed_mutex_);
  return fixed_cache_.count(key) != 0;
}

std::string DataManager::GetContext() {
  ReadLock lock(&mutex_);
  return context_;
}

void DataManager::AddDataChangeListener(IDataChangeListener* listener) {
  data_change_listeners_->Add(listener);
}

void DataManager::RemoveDataChangeListener(IDataChangeListener* listener) {
  data_change_listeners_->Remove(listener);
}

// When the space is already loaded, the listener is told at once on the caller's thread; otherwise
// Init tells it later.
void DataManager::AddLocalDataInitListener(ILocalDataInitListener* listener) {
  if (listener == nullptr) return;
  local_data_init_listeners_.Add(listener);
  if (Live()) listener->OnLocalDataInitComplete(0);
}

void DataManager::RemoveLocalDataInitListener(ILocalDataInitListener* listener) {
  local_data_init_listeners_.Remove(listener);
}

// The stored pointers point into response.configs and are valid only while the response lives. An
// unknown op returns false and leaves `out` partly filled.
bool DataManager::SortConfigs(const PullResponse& response, const char* op, SortedConfigs* out) {
  for (const auto& config : response.configs) {
    switch (config.op) {
      case Config::kOpUnchanged:
        break;
      case Config::kOpUpdate:
        out->updated.push_back(&config);
        break;
      case Config::kOpDelete:
        out->deleted.push_back(config.key);
        break;
      default:
        ZD_LOG_ERROR(op, "Unknown op[%d], key[%s]", config.op, config.key.c_str());
        return false;
    }
  }
  return true;
}

// Example: with the cache holding {a, b} and an answer listing only a, b is returned and treated
// as deleted. The read lock taken here is why PlanResponse runs before HandleResponseData takes
// the write lock.
std::vector<std::string> DataManager::MissingFromResponse(const PullResponse& response) {
  std::vector<std::string> missing;
  if (setting_->GetSystemId() != kBizSystemId || setting_->GetTabBizSettings().scene_ids.empty()) {
    return missing;
  }
  std::set<std::string> listed;
  for (const auto& config : response.configs) listed.insert(config.key);
  ReadLock lock(&mutex_);
  for (const auto& entry : data_cache_) {
    if (listed.count(entry.first) == 0) missing.push_back(entry.first);
  }
  return missing;
}

bool DataManager::IsStorableKey(const std::string& key) {
  return !key.empty() && key != kContextKey && key.size() <= kMaxStoredKeyBytes;
}

// Any false return leaves both the cache and the store untouched. Checks run in order: undecodable
// parts, unknown op, then empty context.
bool DataManager::PlanResponse(const PullResponse& response, Plan* plan) {
  static const char* const kOp = "HandleResponseData";
  if (response.unreadable > 0) {
    ZD_LOG_ERROR(kOp, "Answer refused: %d part(s) of it could not be decoded",
                 static_cast<int>(response.unreadable));
    return false;
  }
  // An unknown operation rejects the whole answer, the overwrite included.
  SortedConfigs sorted;
  if (!SortConfigs(response, "DecodeResponseConfigsForCache", &sorted)) {
    ZD_LOG_ERROR("DecodeResponseConfigsForCache", "DecodeResponseConfigsForCache is fail");
    return false;
  }
  if (response.context.empty()) {
    ZD_LOG_WARN("CacheResponseData", "Context is empty");
    return false;
  }
  // A key the store refuses would live in memory only and be gone after a
  // restart: it is left out of both.
  const auto storable = [](const std::string& key) {
    if (IsStorableKey(key)) return true;
    ZD_LOG_WARN(kOp, "Entry skipped, key=[%.64s] (%zu bytes): the store cannot keep this key",
                key.c_str(), key.size());
    return false;
  };
  for (const Config* config : sorted.updated) {
    if (!storable(config->key)) continue;
    auto data = std::make_shared<ZendraData>(config->key);
    // A value that does not decode is kept nowhere, so a restart shows what
    // the running client showed.
    if (!DecodeZendraDataFromConfig(*config, data.get())) continue;
    plan->sorted.updated.push_back(config);
    plan->values.push_back(std::move(data));
  }
  for (auto& key : sorted.deleted) {
    if (storable(key)) plan->sorted.deleted.push_back(std::move(key));
  }
  // Computed before the cache forgets the keys, so the store drops them too.
  for (auto& key : MissingFromResponse(response)) plan->sorted.deleted.push_back(std::move(key));
  return true;
}

bool DataManager::HandleResponseData(const PullResponse& response) {
  static const char* const kOp = "HandleResponseData";
  if (!Live()) {
    ZD_LOG_ERROR(kOp, "Is not inited");
    return false;
  }
  ZD_LOG_INFO(kOp, "Handle response data");
  if (response.configs.empty()) ZD_LOG_WARN(kOp, "response msg:%s", response.msg.c_str());

  // Nothing changes before the whole answer has been checked: a refused
  // overwrite must not have cleared anything first.
  Plan plan;
  if (!PlanResponse(response, &plan)) {
    ZD_LOG_WARN(kOp, "do not need to store response");
    return false;
  }
  SortedConfigs& sorted = plan.sorted;

  static const char* const kCacheOp = "CacheResponseData";
  std::vector<Event> events;
  {
    const ZendraLogHold log_hold;
    WriteLock lock(&mutex_);
    // Checked again under the lock, because Destroy may have run after the Live check.
    if (destroyed_) return false;
    // Example: with cache {a, b, c}, an overwrite that updates a and deletes b erases c here with
    // a delete event; b is handled in the deletion loop.
    if (response.is_overwrite) {
      // What the answer neither sets nor deletes goes, and its listeners hear
      // of it as of any other removal.
      std::set<std::string> kept(sorted.deleted.begin(), sorted.deleted.end());
      for (const auto& value : plan.values) kept.insert(value->key);
      for (auto it = data_cache_.begin(); it != data_cache_.end();) {
        if (kept.count(it->first) != 0) {
          ++it;
          continue;
        }
        if (!IsFrozen(it->first)) events.push_back({Event::kDelete, it->first, nullptr, nullptr});
        it = data_cache_.erase(it);
      }
    }
    context_ = response.context;
    for (auto& value : plan.values) {
      // Taken before LookUpLocked, which can pin a fixed key on its own.
      const bool was_fixed = IsFrozen(value->key);
      std::shared_ptr<ZendraData> old_value = LookUpLocked(value->key);
      data_cache_[value->key] = value;
      // A key with no earlier value is reported as added even when it is fixed.
      if (!old_value) {
        events.push_back({Event::kAdd, value->key, nullptr, value});
      } else if (!was_fixed) {
        events.push_back({Event::kChange, value->key, old_value, value});
      }
    }
    // fixed_cache_ is not touched, so a pinned fixed key keeps answering GetDataByKey after its
    // deletion.
    for (const auto& key : sorted.deleted) {
      data_cache_.erase(key);
      if (!IsFrozen(key)) events.push_back({Event::kDelete, key, nullptr, nullptr});
    }
    ZD_LOG_INFO(kCacheOp, "Current cache data total[%d]", static_cast<int>(data_cache_.size()));
  }
  // The store is written after the cache lock is released, so store I/O does not block readers;
  // the cache already holds the answer by then.
  StoreResponse(response, sorted);
  Deliver(events, response.biz_data);
  return true;
}

void DataManager::StoreResponse(const PullResponse& response, const SortedConfigs& sorted) {
  static const char* const kOp = "StorageResponseData";
  std::shared_ptr<ZOLTKVStorageProtocol> storage;
  {
    ReadLock lock(&mutex_);
    storage = storage_;
  }
  if (!storage) return;
  // Example: with store keys {a, b, context} and an overwrite updating only a, b is removed; the
  // context key is always spared.
  if (response.is_overwrite) {
    // Only what the answer does not set is removed, rather than the whole
    // store cleared first: a kill half way then leaves entries, not nothing.
    std::set<std::string> kept;
    for (const Config* config : sorted.updated) kept.insert(config->key);
    std::vector<std::string> gone;
    for (auto& key : storage->allKeys()) {
      if (key != kContextKey && kept.count(key) == 0) gone.push_back(std::move(key));
    }
    if (!gone.empty()) storage->removeValuesForKeys(std::move(gone));
  }
  bool complete = true;
  for (const Config* config : sorted.updated) {
    if (!storage->setObject(*config, config->key)) {
      ZD_LOG_ERROR(kOp, "Store write fail, key=[%s]", config->key.c_str());
      complete = false;
    }
  }
  // A failed removal is not checked and does not hold back the context update.
  for (const auto& key : sorted.deleted) storage->removeValueForKey(key);
  // The stored context says which answer the stored entries match; after a
  // write that failed it stays the older one, so the next start asks the
  // server again for what is missing.
  if (!complete) {
    ZD_LOG_ERROR(kOp, "Stored context kept: not every entry of the answer was stored");
    return;
  }
  if (!storage->setString(kContextKey, response.context)) {
    ZD_LOG_ERROR(kOp, "Store write fail, key=[%s]", kContextKey);
  }
}

// The pass registers this thread with the gate, so a Close on another thread waits for the
// delivery to end, while a close from inside a listener on this thread does not wait.
void DataManager::Deliver(const std::vector<Event>& events, const std::string& biz_data) {
  const CallGate::Pass pass(&notifications_);
  if (!pass) return;
  for (const auto& event : events) {
    // A listener may have switched or destroyed the client meanwhile.
    if (notifications_.closed()) return;
    data_change_listeners_->ForEach([&event](IDataChangeListener* listener) {
      switch (event.kind) {
        case Event::kAdd:
          listener->OnDataAdd(event.key, *event.new_value);
          break;
        case Event::kChange:
          listener->OnDataChange(event.key, *event.old_value, *event.new_value);
          break;
        case Event::kDelete:
          listener->OnDataDelete(event.key);
          break;
      }
    });
  }
  // The business data is sent once, after all key events, and only if the gate is still open.
  if (notifications_.closed()) return;
  data_change_listeners_->ForEach(
      [&biz_data](IDataChangeListener* listener) { listener->OnBizDataUpdate(biz_data); });
}

}  // namespace zendra
