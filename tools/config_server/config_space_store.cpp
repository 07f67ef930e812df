/*
 * Keeps the config spaces the test server answers from, each keyed by app, system, env and target,
 * with entries stamped from a per-space revision counter. LoadDocument replaces the whole content
 * and ApplyUpdate merges sets and deletes; both parse all input before taking mutex_, so bad input
 * changes nothing. Answer turns a pull into a document, where a token "epoch-revision" lets a full
 * pull receive only what changed since. Overlay and ReadFile work on raw JSON documents without
 * touching the store.
 */
#include "tools/config_server/config_space_store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "zendra/core/internal/util/json_util.h"

namespace vantry_config_server {
namespace {

std::string StringMember(const Json::Value& object, const char* name) {
  const Json::Value& member = object.isObject() ? object[name] : Json::Value::nullSingleton();
  return member.isString() ? member.asString() : std::string();
}

}  // namespace

// The epoch is 12 hex characters from 6 random bytes; tokens from another store carry a different
// epoch, fail ParseToken and bring a full answer.
ConfigSpaceStore::ConfigSpaceStore() {
  unsigned char bytes[6];
  RAND_bytes(bytes, sizeof(bytes));
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    epoch_ += kHex[b >> 4];
    epoch_ += kHex[b & 0xF];
  }
}

// Revision is left out, so rewriting an entry with the same content is no change.
bool ConfigSpaceStore::Entry::SameContent(const Entry& other) const {
  return value == other.value && scene_ids == other.scene_ids && debug_info == other.debug_info &&
         hit_sub_task_id == other.hit_sub_task_id && exp_data == other.exp_data &&
         condition_id == other.condition_id && deleted == other.deleted;
}

bool ConfigSpaceStore::ParseEntry(const Json::Value& json, std::string* key, Entry* entry,
                                  std::string* error) {
  // A string value is kept as is and an object as compact text; a missing or null value leaves
  // entry->value untouched.
  if (!json.isObject() || !json["key"].isString() || json["key"].asString().empty()) {
    *error = "every entry needs a non-empty string \"key\"";
    return false;
  }
  *key = json["key"].asString();
  const Json::Value& value = json["value"];
  if (value.isString()) {
    entry->value = value.asString();
  } else if (value.isObject()) {
    entry->value = zendra::ToCompactText(value);
    entry->value.pop_back();  // no line feed inside a value
  } else if (!value.isNull()) {
    *error = "entry " + *key + ": \"value\" must be an object or a string";
    return false;
  }
  // Ids from both members merge into one sorted list, so order never affects SameContent:
  // scene_ids [3,1] and groupIDs [2] give 1,2,3.
  for (const char* name : {"scene_ids", "groupIDs"}) {
    const Json::Value& ids = json[name];
    if (ids.isNull()) continue;
    if (!ids.isArray()) {
      *error = "entry " + *key + ": scene ids must be an array of integers";
      return false;
    }
    for (const auto& id : ids) {
      if (!id.isIntegral()) {
        *error = "entry " + *key + ": scene ids must be an array of integers";
        return false;
      }
      entry->scene_ids.push_back(id.asInt64());
    }
  }
  std::sort(entry->scene_ids.begin(), entry->scene_ids.end());
  // Missing or non-string members, nested ones included, give empty strings.
  entry->debug_info = StringMember(json, "debugInfo");
  entry->hit_sub_task_id = StringMember(json["report"], "hitSubTaskID");
  const Json::Value& tab =
      json["bizContent"].isObject() ? json["bizContent"]["tab"] : Json::Value();
  entry->exp_data = StringMember(tab, "expData");
  entry->condition_id = StringMember(tab, "conditionID");
  return true;
}

bool ConfigSpaceStore::ParseSpaceId(const Json::Value& json, SpaceId* id, std::string* error) {
  if (!json.isObject() || !json["app_id"].isString() || json["app_id"].asString().empty() ||
      !json["system_id"].isInt()) {
    *error = "a space needs a string \"app_id\" and an integer \"system_id\"";
    return false;
  }
  id->app_id = json["app_id"].asString();
  id->system_id = json["system_id"].asInt();
  // env defaults to empty and target to 0, the same defaults Answer uses, so a space without them
  // matches pulls that omit them.
  id->env = StringMember(json, "env");
  const Json::Value& target = json["target"];
  if (!target.isNull() && !target.isUInt()) {
    *error = "\"target\" must be a non-negative integer";
    return false;
  }
  id->target = target.isNull() ? 0 : target.asUInt();
  return true;
}

// An unchanged entry keeps its revision; a change takes the space's next one, so with revision 4 a
// new value is stored at 5.
void ConfigSpaceStore::SetEntry(Space* space, const std::string& key, Entry entry) {
  auto it = space->entries.find(key);
  if (it != space->entries.end() && it->second.SameContent(entry)) return;
  entry.revision = ++space->revision;
  space->entries[key] = std::move(entry);
}

// Deletion keeps a tombstone with a new revision so incremental pulls can report it; an absent or
// already deleted key changes nothing, revision included.
void ConfigSpaceStore::DeleteEntry(Space* space, const std::string& key) {
  auto it = space->entries.find(key);
  if (it == space->entries.end() || it->second.deleted) return;
  it->second.deleted = true;
  it->second.revision = ++space->revision;
}

// Replaces the content while revisions keep moving forward: entries go through SetEntry and
// anything absent is tombstoned, so holders of tokens get the difference.
bool ConfigSpaceStore::LoadDocument(const Json::Value& doc, std::string* error) {
  if (!doc.isObject()) {
    *error = "the configuration file must hold a JSON object";
    return false;
  }
  std::map<std::string, std::string> app_keys;
  const Json::Value& keys = doc["app_keys"];
  if (!keys.isNull() && !keys.isObject()) {
    *error = "\"app_keys\" must be an object of strings";
    return false;
  }
  for (const auto& name : keys.getMemberNames()) {
    if (!keys[name].isString()) {
      *error = "\"app_keys\" must be an object of strings";
      return false;
    }
    app_keys[name] = keys[name].asString();
  }
  // Parse everything first so that a bad file changes nothing.
  std::map<SpaceId, std::pair<Json::Value, std::map<std::string, Entry>>> parsed;
  const Json::Value& spaces = doc["spaces"];
  if (!spaces.isNull() && !spaces.isArray()) {
    *error = "\"spaces\" must be an array";
    return false;
  }
  for (const auto& space_json : spaces) {
    SpaceId id;
    if (!ParseSpaceId(space_json, &id, error)) return false;
    // A space listed twice shares one slot: the later bizData wins and entries merge, a later key
    // replacing an earlier one.
    auto& [biz, entries] = parsed[id];
    biz = space_json["bizData"];
    const Json::Value& list = space_json["entries"];
    if (!list.isNull() && !list.isArray()) {
      *error = "\"entries\" must be an array";
      return false;
    }
    for (const auto& entry_json : list) {
      std::string key;
      Entry entry;
      if (!ParseEntry(entry_json, &key, &entry, error)) return false;
      entries[key] = std::move(entry);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaced outright, so an app missing from the document no longer has a key and its pulls get
  // kUnknownApp.
  app_keys_ = std::move(app_keys);
  // Spaces absent from the document stay in the map with every entry tombstoned and bizData
  // cleared, so their revisions continue.
  for (auto& [id, space] : spaces_) {
    if (parsed.count(id) != 0) continue;
    for (auto& [key, entry] : space.entries) DeleteEntry(&space, key);
    space.biz_data = Json::Value();
  }
  for (auto& [id, content] : parsed) {
    Space& space = spaces_[id];
    space.biz_data = content.first;
    std::set<std::string> keep;
    for (auto& [key, entry] : content.second) {
      keep.insert(key);
      SetEntry(&space, key, std::move(entry));
    }
    for (auto& [key, entry] : space.entries) {
      if (keep.count(key) == 0) DeleteEntry(&space, key);
    }
  }
  return true;
}

bool ConfigSpaceStore::ReadFile(const std::string& path, Json::Value* doc, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!zendra::ParseJsonQuietly(text.str(), doc)) {
    *error = path + " is not valid JSON";
    return false;
  }
  return true;
}

bool ConfigSpaceStore::LoadFile(const std::string& path, std::string* error) {
  Json::Value doc;
  return ReadFile(path, &doc, error) && LoadDocument(doc, error);
}

// Matches a space by app_id, system_id, env and target, with integers compared by value whatever
// their JSON kind and a missing member matching only a missing one. Only app_key and the set list
// are carried over; each set entry replaces every entry with an equal key or is appended.
void ConfigSpaceStore::Overlay(const Json::Value& update, Json::Value* doc) {
  if (!doc->isObject()) *doc = Json::Value(Json::objectValue);
  const std::string app_id = StringMember(update, "app_id");
  if (update["app_key"].isString()) (*doc)["app_keys"][app_id] = update["app_key"];
  auto same = [](const Json::Value& a, const Json::Value& b) {
    if (a.isIntegral() && b.isIntegral()) return a.asInt64() == b.asInt64();
    return a == b;
  };
  Json::Value& spaces = (*doc)["spaces"];
  if (!spaces.isArray()) spaces = Json::Value(Json::arrayValue);
  Json::Value* space = nullptr;
  for (auto& candidate : spaces) {
    if (same(candidate["app_id"], update["app_id"]) &&
        same(candidate["system_id"], update["system_id"]) &&
        same(candidate["env"], update["env"]) && same(candidate["target"], update["target"])) {
      space = &candidate;
      break;
    }
  }
  if (space == nullptr) {
    Json::Value fresh(Json::objectValue);
    for (const char* name : {"app_id", "system_id", "env", "target"}) fresh[name] = update[name];
    space = &spaces.append(fresh);
  }
  Json::Value& entries = (*space)["entries"];
  if (!entries.isArray()) entries = Json::Value(Json::arrayValue);
  for (const auto& entry : update["set"]) {
    bool replaced = false;
    for (auto& existing : entries) {
      if (same(existing["key"], entry["key"])) {
        existing = entry;
        replaced = true;
      }
    }
    if (!replaced) entries.append(entry);
  }
}

// Parses the id, every set entry and every delete key before locking, so one bad item rejects the
// whole update. Sets run before deletes, so a key in both ends up a tombstone; a bizData member,
// even null, replaces the space's.
bool ConfigSpaceStore::ApplyUpdate(const Json::Value& update, std::string* error) {
  SpaceId id;
  if (!ParseSpaceId(update, &id, error)) return false;
  std::vector<std::pair<std::string, Entry>> sets;
  for (const auto& entry_json : update["set"]) {
    std::string key;
    Entry entry;
    if (!ParseEntry(entry_json, &key, &entry, error)) return false;
    sets.emplace_back(key, std::move(entry));
  }
  std::vector<std::string> deletes;
  for (const auto& key : update["delete"]) {
    if (!key.isString()) {
      *error = "\"delete\" must list string keys";
      return false;
    }
    deletes.push_back(key.asString());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (update["app_key"].isString()) app_keys_[id.app_id] = update["app_key"].asString();
  Space& space = spaces_[id];
  if (update.isMember("bizData")) space.biz_data = update["bizData"];
  for (auto& [key, entry] : sets) SetEntry(&space, key, std::move(entry));
  for (const auto& key : deletes) DeleteEntry(&space, key);
  return true;
}

bool ConfigSpaceStore::AppKey(const std::string& app_id, std::string* app_key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = app_keys_.find(app_id);
  if (it == app_keys_.end()) return false;
  *app_key = it->second;
  return true;
}

// For example "a1b2c3d4e5f6-42" for revision 42.
std::string ConfigSpaceStore::Token(int64_t revision) const {
  return epoch_ + "-" + std::to_string(revision);
}

// Needs this store's epoch, a dash and 1 to 18 digits; the cap keeps std::stoll from overflowing.
// "<epoch>-partial" fails, which Answer treats as no token.
bool ConfigSpaceStore::ParseToken(const std::string& token, int64_t* revision) const {
  if (token.size() <= epoch_.size() + 1 || token.compare(0, epoch_.size(), epoch_) != 0 ||
      token[epoch_.size()] != '-') {
    return false;
  }
  const std::string digits = token.substr(epoch_.size() + 1);
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *revision = std::stoll(digits);
  return true;
}

Json::Value ConfigSpaceStore::EntryJson(const std::string& key, const Entry& entry) {
  Json::Value json(Json::objectValue);
  json["key"] = key;
  // op 1 carries a set with its value; op 2 a deletion, sent without a value.
  json["op"] = entry.deleted ? 2 : 1;
  if (!entry.deleted) json["value"] = entry.value;
  json["debugInfo"] = entry.debug_info;
  json["report"]["hitSubTaskID"] = entry.hit_sub_task_id;
  json["bizContent"]["tab"]["expData"] = entry.exp_data;
  json["bizContent"]["tab"]["conditionID"] = entry.condition_id;
  return json;
}

Json::Value ConfigSpaceStore::Answer(const Json::Value& pull) const {
  SpaceId id;
  id.app_id = StringMember(pull, "appID");
  id.system_id = pull["systemID"].isInt() ? pull["systemID"].asInt() : 0;
  id.env = StringMember(pull, "env");
  id.target = pull["target"].isUInt() ? pull["target"].asUInt() : 0;
  const int pull_type = pull["pullType"].isInt() ? pull["pullType"].asInt() : 0;
  const Json::Value& params = pull["pullParams"];
  const std::string context = StringMember(pull, "context");

  Json::Value answer(Json::objectValue);
  answer["code"] = 0;
  answer["msg"] = "ok";
  Json::Value configs(Json::arrayValue);
  std::lock_guard<std::mutex> lock(mutex_);
  static const Space kEmpty;
  auto found = spaces_.find(id);
  const Space& space = found != spaces_.end() ? found->second : kEmpty;
  int64_t since = 0;
  // A token counts only when it parses and is not ahead of the space's revision; otherwise the
  // answer is full.
  const bool known = ParseToken(context, &since) && since <= space.revision;

  // pullType 4 with a known token sends every entry revised since, tombstones included: token 5
  // with revision 8 sends revisions 6 to 8 and returns epoch-8. Without one it sends all live
  // entries with isOverwrite true.
  if (pull_type == 4) {
    for (const auto& [key, entry] : space.entries) {
      if (known ? entry.revision > since : !entry.deleted) configs.append(EntryJson(key, entry));
    }
    answer["context"] = Token(space.revision);
    answer["isOverwrite"] = !known;
  } else {
    std::set<std::string> keys;
    std::set<int64_t> scenes;
    if (params.isObject()) {
      for (const auto& key : params["keys"]) {
        if (key.isString()) keys.insert(key.asString());
      }
      for (const auto& scene : params["groupIDs"]) {
        if (scene.isIntegral()) scenes.insert(scene.asInt64());
      }
    }
    for (const auto& [key, entry] : space.entries) {
      if (entry.deleted) continue;
      // pullType 3 selects by pullParams.keys; any other type selects entries sharing an id with
      // pullParams.groupIDs. Tombstones are never sent here.
      const bool wanted = pull_type == 3
                              ? keys.count(key) != 0
                              : std::any_of(entry.scene_ids.begin(), entry.scene_ids.end(),
                                            [&scenes](int64_t s) { return scenes.count(s) != 0; });
      if (wanted) configs.append(EntryJson(key, entry));
    }
    // A partial answer must not advance the client's token past what it has,
    // or its next full pull would miss entries; an unknown one stays unknown.
    answer["context"] = known ? context : epoch_ + "-partial";
    answer["isOverwrite"] = false;
  }
  answer["configs"] = std::move(configs);
  if (!space.biz_data.isNull()) answer["bizData"] = space.biz_data;
  return answer;
}

// Unlike pull answers, lists tombstones and each entry's revision.
Json::Value ConfigSpaceStore::Dump() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value out(Json::objectValue);
  out["epoch"] = epoch_;
  Json::Value spaces(Json::arrayValue);
  for (const auto& [id, space] : spaces_) {
    Json::Value json(Json::objectValue);
    json["app_id"] = id.app_id;
    json["system_id"] = id.system_id;
    json["env"] = id.env;
    json["target"] = id.target;
    json["revision"] = Json::Int64(space.revision);
    json["context"] = Token(space.revision);
    Json::Value entries(Json::arrayValue);
    for (const auto& [key, entry] : space.entries) {
      Json::Value e = EntryJson(key, entry);
      e["revision"] = Json::Int64(entry.revision);
      entries.append(std::move(e));
    }
    json["entries"] = std::move(entries);
    spaces.append(std::move(json));
  }
  out["spaces"] = std::move(spaces);
  return out;
}

}  // namespace vantry_config_server
