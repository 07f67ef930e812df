#include "zendra/core/internal/data/data_manager.h"

#include <algorithm>
#include <utility>

#include "zendra/core/internal/data/zendra_data_decoder.h"
#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

using ReadLock = std::shared_lock<std::shared_mutex>;
using WriteLock = std::unique_lock<std::shared_mutex>;

constexpr int32_t kBizSystemId = 10013;

class StorageLock {
 public:
  explicit StorageLock(ZOLTKVStorageProtocol* storage) : storage_(storage) { storage_->lock(); }
  ~StorageLock() { storage_->unlock(); }
  StorageLock(const StorageLock&) = delete;
  StorageLock& operator=(const StorageLock&) = delete;

 private:
  ZOLTKVStorageProtocol* storage_;
};

template <typename T>
void AddOnce(std::vector<T*>* list, T* item) {
  list->erase(std::remove(list->begin(), list->end(), item), list->end());
  list->push_back(item);
}

template <typename T>
void RemoveAll(std::vector<T*>* list, T* item) {
  list->erase(std::remove(list->begin(), list->end(), item), list->end());
}

}  // namespace

DataManager::DataManager(std::shared_ptr<ZendraSetting> setting,
                         std::shared_ptr<ZOLTKVStorageProtocol> storage)
    : setting_(std::move(setting)),
      storage_(std::move(storage)),
      fixed_keys_(setting_->Snapshot().fixed_keys) {}

void DataManager::Init() {
  ZD_LOG_INFO("Init", "Start init");
  static const char* const kLoadOp = "InitLoadData";
  ZD_LOG_INFO(kLoadOp, "Start load storage data");
  std::shared_ptr<ZOLTKVStorageProtocol> storage;
  {
    ReadLock lock(mutex_);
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
      if (key == kContextKey) continue;
      entries.push_back(storage->objectForKey(key));
      // The store key names the entry, whatever the stored text says.
      entries.back().key = key;
    }
    context = storage->stringForKey(kContextKey);
  }
  ZD_LOG_INFO(kLoadOp, "Load data success");

  static const char* const kResultOp = "OnInitLoadDataResultCallback";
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
    WriteLock lock(mutex_);
    context_ = std::move(context);
    for (auto& data : decoded) {
      if (!data) continue;
      const std::string key = data->key;
      if (!data_cache_.emplace(key, std::move(data)).second) {
        ZD_LOG_ERROR(kResultOp, "Insertion data fail, key=[%s]", key.c_str());
      }
    }
    ZD_LOG_INFO(kResultOp, "Load cache data total[%d]", static_cast<int>(data_cache_.size()));
  }
  std::vector<ILocalDataInitListener*> listeners;
  {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    inited_ = true;
    listeners = local_data_init_listeners_;
  }
  ZD_LOG_INFO(kResultOp, "Load storage data complete");
  for (auto* listener : listeners) listener->OnLocalDataInitComplete(0);
}

void DataManager::Destroy() {
  std::lock_guard<std::recursive_mutex> notify(notify_mutex_);
  if (!inited_) {
    ZD_LOG_ERROR("Destroy", "Is not inited");
    return;
  }
  {
    WriteLock lock(mutex_);
    storage_.reset();
    data_cache_.clear();
    context_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(fixed_mutex_);
    fixed_cache_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    data_change_listeners_.clear();
    local_data_init_listeners_.clear();
    inited_ = false;
  }
  ZD_LOG_INFO("Destroy", "Destroy complete");
}

DataManager::DataMap DataManager::GetAllDataMap() {
  DataMap out;
  if (!inited_) {
    ZD_LOG_ERROR("GetAllDataMap", "Is not inited");
    return out;
  }
  ReadLock lock(mutex_);
  for (const auto& [key, value] : data_cache_) {
    out.emplace_hint(out.end(), key, std::make_shared<ZendraData>(*value));
  }
  return out;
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
  ReadLock lock(mutex_);
  return LookUpLocked(key);
}

std::shared_ptr<ZendraData> DataManager::LookUpLocked(const std::string& key) {
  static const char* const kOp = "GetDataByKey";
  const bool fixed = fixed_keys_.count(key) != 0;
  if (fixed) {
    std::lock_guard<std::mutex> lock(fixed_mutex_);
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
    std::lock_guard<std::mutex> lock(fixed_mutex_);
    fixed_cache_[key] = it->second;
  }
  return it->second;
}

std::string DataManager::GetContext() {
  ReadLock lock(mutex_);
  return context_;
}

void DataManager::AddDataChangeListener(IDataChangeListener* listener) {
  if (listener == nullptr) return;
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  AddOnce(&data_change_listeners_, listener);
}

void DataManager::RemoveDataChangeListener(IDataChangeListener* listener) {
  if (listener == nullptr) return;
  std::lock_guard<std::recursive_mutex> notify(notify_mutex_);
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  RemoveAll(&data_change_listeners_, listener);
}

void DataManager::AddLocalDataInitListener(ILocalDataInitListener* listener) {
  if (listener == nullptr) return;
  bool loaded = false;
  {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    AddOnce(&local_data_init_listeners_, listener);
    loaded = inited_;
  }
  if (loaded) listener->OnLocalDataInitComplete(0);
}

void DataManager::RemoveLocalDataInitListener(ILocalDataInitListener* listener) {
  if (listener == nullptr) return;
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  RemoveAll(&local_data_init_listeners_, listener);
}

std::vector<IDataChangeListener*> DataManager::DataListeners() {
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  return data_change_listeners_;
}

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

std::vector<std::string> DataManager::MissingFromResponse(const PullResponse& response) {
  std::vector<std::string> missing;
  if (setting_->GetSystemId() != kBizSystemId || setting_->GetTabBizSettings().scene_ids.empty()) {
    return missing;
  }
  std::set<std::string> listed;
  for (const auto& config : response.configs) listed.insert(config.key);
  ReadLock lock(mutex_);
  for (const auto& entry : data_cache_) {
    if (listed.count(entry.first) == 0) missing.push_back(entry.first);
  }
  return missing;
}

bool DataManager::HandleResponseData(const PullResponse& response) {
  static const char* const kOp = "HandleResponseData";
  if (!inited_) {
    ZD_LOG_ERROR(kOp, "Is not inited");
    return false;
  }
  ZD_LOG_INFO(kOp, "Handle response data");
  if (response.configs.empty()) ZD_LOG_WARN(kOp, "response msg:%s", response.msg.c_str());

  // An unknown operation rejects the whole answer before anything changes,
  // the overwrite included.
  SortedConfigs sorted;
  if (!SortConfigs(response, "DecodeResponseConfigsForCache", &sorted)) {
    ZD_LOG_ERROR("DecodeResponseConfigsForCache", "DecodeResponseConfigsForCache is fail");
    ZD_LOG_WARN(kOp, "do not need to store response");
    return false;
  }
  if (response.is_overwrite) {
    WriteLock lock(mutex_);
    if (storage_) storage_->clearAll();
    data_cache_.clear();
    context_.clear();
  }
  static const char* const kCacheOp = "CacheResponseData";
  if (response.context.empty()) {
    ZD_LOG_WARN(kCacheOp, "Context is empty");
    ZD_LOG_WARN(kOp, "do not need to store response");
    return false;
  }
  // Computed once, before the cache forgets the keys, so the store drops
  // them as well.
  for (auto& key : MissingFromResponse(response)) sorted.deleted.push_back(std::move(key));

  std::vector<std::shared_ptr<ZendraData>> updated;
  updated.reserve(sorted.updated.size());
  for (const Config* config : sorted.updated) {
    auto data = std::make_shared<ZendraData>(config->key);
    if (DecodeZendraDataFromConfig(*config, data.get())) updated.push_back(std::move(data));
  }

  std::vector<Event> events;
  {
    WriteLock lock(mutex_);
    if (!inited_) return false;
    context_ = response.context;
    for (auto& value : updated) {
      bool was_fixed = false;
      if (fixed_keys_.count(value->key) != 0) {
        std::lock_guard<std::mutex> fixed(fixed_mutex_);
        was_fixed = fixed_cache_.count(value->key) != 0;
      }
      std::shared_ptr<ZendraData> old_value = LookUpLocked(value->key);
      data_cache_[value->key] = value;
      if (!old_value) {
        events.push_back({Event::kAdd, value->key, nullptr, value});
      } else if (!was_fixed) {
        events.push_back({Event::kChange, value->key, old_value, value});
      }
    }
    for (const auto& key : sorted.deleted) {
      data_cache_.erase(key);
      bool fixed = false;
      if (fixed_keys_.count(key) != 0) {
        std::lock_guard<std::mutex> fixed_lock(fixed_mutex_);
        fixed = fixed_cache_.count(key) != 0;
      }
      if (!fixed) events.push_back({Event::kDelete, key, nullptr, nullptr});
    }
    ZD_LOG_INFO(kCacheOp, "Current cache data total[%d]", static_cast<int>(data_cache_.size()));
  }
  StoreResponse(response, sorted);
  Deliver(events, response.biz_data);
  return true;
}

void DataManager::StoreResponse(const PullResponse& response, const SortedConfigs& sorted) {
  std::shared_ptr<ZOLTKVStorageProtocol> storage;
  {
    ReadLock lock(mutex_);
    storage = storage_;
  }
  if (!storage) return;
  for (const Config* config : sorted.updated) storage->setObject(*config, config->key);
  for (const auto& key : sorted.deleted) storage->removeValueForKey(key);
  storage->setString(kContextKey, response.context);
}

void DataManager::Deliver(const std::vector<Event>& events, const std::string& biz_data) {
  std::lock_guard<std::recursive_mutex> notify(notify_mutex_);
  if (!inited_) return;
  const std::vector<IDataChangeListener*> listeners = DataListeners();
  // A listener may remove another from inside a call; skip it from then on.
  auto still_registered = [this](IDataChangeListener* listener) {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    return std::find(data_change_listeners_.begin(), data_change_listeners_.end(), listener) !=
           data_change_listeners_.end();
  };
  for (const auto& event : events) {
    for (auto* listener : listeners) {
      if (!still_registered(listener)) continue;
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
    }
  }
  for (auto* listener : listeners) {
    if (still_registered(listener)) listener->OnBizDataUpdate(biz_data);
  }
}

}  // namespace zendra
