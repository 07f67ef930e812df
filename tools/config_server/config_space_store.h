#ifndef TOOLS_CONFIG_SERVER_CONFIG_SPACE_STORE_H_
#define TOOLS_CONFIG_SERVER_CONFIG_SPACE_STORE_H_

#include <json/value.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace vantry_config_server {

// Configuration spaces with a revision history, so that a pull carrying the
// token of an earlier answer receives only what changed since. Thread-safe.
class ConfigSpaceStore {
 public:
  struct SpaceId {
    std::string app_id;
    int32_t system_id = 0;
    std::string env;
    uint32_t target = 0;
    bool operator<(const SpaceId& other) const {
      return std::tie(app_id, system_id, env, target) <
             std::tie(other.app_id, other.system_id, other.env, other.target);
    }
  };

  ConfigSpaceStore();

  // Replaces every space with the document's; differences become changes.
  bool LoadDocument(const Json::Value& doc, std::string* error);
  bool LoadFile(const std::string& path, std::string* error);
  // Reads a configuration file's document without loading it.
  static bool ReadFile(const std::string& path, Json::Value* doc, std::string* error);
  // Writes an update's "app_key" and "set" entries into a configuration
  // document, replacing entries of the same key in the same space, so that
  // one load takes both at once.
  static void Overlay(const Json::Value& update, Json::Value* doc);
  // {"app_id","system_id","env","target","app_key"?, "bizData"?, "set":[entries],"delete":[keys]}
  bool ApplyUpdate(const Json::Value& update, std::string* error);

  bool AppKey(const std::string& app_id, std::string* app_key) const;
  // The answer document for a decrypted pull document.
  Json::Value Answer(const Json::Value& pull) const;
  Json::Value Dump() const;

 private:
  struct Entry {
    std::string value;  // value document text
    std::vector<int64_t> scene_ids;
    std::string debug_info;
    std::string hit_sub_task_id;
    std::string exp_data;
    std::string condition_id;
    int64_t revision = 0;
    bool deleted = false;
    bool SameContent(const Entry& other) const;
  };
  struct Space {
    int64_t revision = 0;
    Json::Value biz_data;
    std::map<std::string, Entry> entries;
  };

  static bool ParseEntry(const Json::Value& json, std::string* key, Entry* entry,
                         std::string* error);
  static bool ParseSpaceId(const Json::Value& json, SpaceId* id, std::string* error);
  static Json::Value EntryJson(const std::string& key, const Entry& entry);
  void SetEntry(Space* space, const std::string& key, Entry entry);
  void DeleteEntry(Space* space, const std::string& key);
  std::string Token(int64_t revision) const;
  bool ParseToken(const std::string& token, int64_t* revision) const;

  mutable std::mutex mutex_;
  std::string epoch_;
  std::map<std::string, std::string> app_keys_;
  std::map<SpaceId, Space> spaces_;
};

}  // namespace vantry_config_server

#endif  // TOOLS_CONFIG_SERVER_CONFIG_SPACE_STORE_H_
