/*
 * Translates between the flat C records and the C++ records. Incoming text fields become strings,
 * with null read as empty. JSON text arguments are parsed tolerantly into lists and maps, and
 * elements of the wrong kind are dropped. Outgoing records are built with malloc so that
 * ZDData_Free and ZDDataMap_Free can release them; a failed allocation part-way frees whatever was
 * made and yields null.
 */
#include "zendra/zendra_mgr/zd_conversions.h"

#include <json/value.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "zendra/core/internal/util/json_util.h"
#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

// Null and empty text are the normal way to pass nothing; other text that
// does not parse is the host's mistake and is worth a word.
bool ParseArgument(const char* op, const char* text, Json::Value* out) {
  if (text == nullptr || *text == '\0') return false;
  std::string error;
  if (ParseJsonQuietly(text, out, JsonSyntax::kStrict, &error)) return true;
  // The parse error text goes into the warning; the caller then sees false and returns an empty
  // result.
  ZD_LOG_WARN(op, "JSON argument is not valid JSON and counts as empty: %s", error.c_str());
  return false;
}

std::string NumberText(const Json::Value& value) {
  // Whole numbers that fit 64 bits print exactly, e.g. 10000000000 stays "10000000000".
  if (value.isInt64()) return std::to_string(value.asInt64());
  if (value.isUInt64()) return std::to_string(value.asUInt64());
  // Other numbers are cut toward zero to 32 bits; out-of-range ones clamp.
  const double number = std::trunc(value.asDouble());
  if (std::isnan(number)) return "0";
  const double low = std::numeric_limits<int32_t>::min();
  const double high = std::numeric_limits<int32_t>::max();
  // For example 2.7 becomes "2", -7.8 becomes "-7" and 1e30 becomes "2147483647".
  const double clamped = number < low ? low : (number > high ? high : number);
  return std::to_string(static_cast<int32_t>(clamped));
}

// malloc-backed copy, so receivers can release records with free().
char* CopyText(const std::string& text) {
  // One byte more than the length holds the terminator copied from c_str(); on allocation failure
  // null is returned, and callers check for it.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Frees only the five text fields, not the record itself, so it serves both standalone records and
// records embedded in map pairs; free() ignores fields that are null.
void FreeFields(ZDData* data) {
  std::free(data->key);
  std::free(data->config_value);
  std::free(data->tab_data.exp_data);
  std::free(data->tab_data.condition_id);
  std::free(data->debug_info);
}

bool FillZDData(const ZendraData& data, ZDData* out) {
  out->key = CopyText(data.key);
  out->config_value_type = data.config_value_type;
  out->config_value = CopyText(data.config_value);
  out->switch_state = data.switch_state;
  out->tab_data.exp_data = CopyText(data.tab_data.exp_data);
  out->tab_data.condition_id = CopyText(data.tab_data.condition_id);
  out->debug_info = CopyText(data.debug_info);
  // All five copies are attempted before checking, so on failure some fields are valid and others
  // null, and FreeFields releases the valid ones.
  if (out->key && out->config_value && out->tab_data.exp_data && out->tab_data.condition_id &&
      out->debug_info) {
    return true;
  }
  FreeFields(out);
  return false;
}

}  // namespace

std::string TextOrEmpty(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

std::vector<int64_t> SceneIdsFromJson(const char* json) {
  std::vector<int64_t> out;
  Json::Value value;
  // Anything other than a JSON array yields an empty list; for example [1, "2", 3.5, 4] gives 1
  // and 4.
  if (!ParseArgument("SceneIdsFromJson", json, &value) || !value.isArray()) return out;
  for (const auto& element : value) {
    // Anything that is not a whole 64-bit number is skipped.
    if (element.isInt64()) out.push_back(element.asInt64());
  }
  return out;
}

std::vector<std::string> KeysFromJson(const char* json) {
  std::vector<std::string> out;
  Json::Value value;
  if (!ParseArgument("KeysFromJson", json, &value) || !value.isArray()) return out;
  for (const auto& element : value) {
    // Objects, arrays and null are not keys and are skipped.
    if (element.isString()) {
      out.push_back(element.asString());
    } else if (element.isNumeric() || element.isBool()) {
      // Numbers and booleans are kept in their text form, so ["a", 7, true, null] gives "a", "7"
      // and "true".
      out.push_back(element.asString());
    }
  }
  return out;
}

std::map<std::string, std::string> StringMapFromJson(const char* json) {
  std::map<std::string, std::string> out;
  Json::Value value;
  // Only a JSON object yields entries. Booleans, nulls, arrays and nested objects are dropped, and
  // numbers go through NumberText, so {"a":"x","n":2.7,"b":true} gives a=x and n=2.
  if (!ParseArgument("StringMapFromJson", json, &value) || !value.isObject()) return out;
  for (const auto& name : value.getMemberNames()) {
    const Json::Value& member = value[name];
    if (member.isString()) {
      out[name] = member.asString();
    } else if (member.isNumeric() && !member.isBool()) {
      out[name] = NumberText(member);
    }
  }
  return out;
}

ZendraTabBizSettings TabBizSettingsFromFlat(const ZDTabBizSettings& flat) {
  ZendraTabBizSettings settings;
  // Each JSON field falls back to an empty list or map on its own, so one bad field does not
  // discard the others.
  settings.scene_ids = SceneIdsFromJson(flat.scene_ids_json);
  settings.config_type = flat.config_type;
  settings.tab_sdk_version = TextOrEmpty(flat.tab_sdk_version);
  settings.model_params = StringMapFromJson(flat.model_params_json);
  settings.extra_params = StringMapFromJson(flat.extra_params_json);
  return settings;
}

// Text fields are copied with null read as empty; numeric fields and host_environment pass through
// unchanged.
ZendraConfig ConfigFromFlat(const ZDConfig& flat) {
  ZendraConfig config;
  config.app_key = TextOrEmpty(flat.app_key);
  config.system_id = flat.system_id;
  config.target = flat.target;
  config.startup_flags = flat.startup_flags;
  config.update_interval = flat.update_interval;
  config.app_id = TextOrEmpty(flat.app_id);
  config.logic_environment = TextOrEmpty(flat.logic_environment);
  config.platform = flat.platform;
  config.language = TextOrEmpty(flat.language);
  config.sdk_version = TextOrEmpty(flat.sdk_version);
  config.user_id = TextOrEmpty(flat.user_id);
  config.ondrix = TextOrEmpty(flat.ondrix);
  config.app_version = TextOrEmpty(flat.app_version);
  config.os_version = TextOrEmpty(flat.os_version);
  config.bundle_id = TextOrEmpty(flat.bundle_id);
  config.tab_biz_settings = TabBizSettingsFromFlat(flat.tab_biz_settings);
  config.host_environment = flat.host_environment;
  return config;
}

ZDData* NewZDData(const ZendraData& data) {
  auto* out = static_cast<ZDData*>(std::calloc(1, sizeof(ZDData)));
  if (out == nullptr) return nullptr;
  if (!FillZDData(data, out)) {
    std::free(out);
    return nullptr;
  }
  return out;
}

ZDDataMap* NewZDDataMap(const std::map<std::string, std::shared_ptr<ZendraData>>& data) {
  auto* map = static_cast<ZDDataMap*>(std::calloc(1, sizeof(ZDDataMap)));
  if (map == nullptr) return nullptr;
  // An empty input gives a map with count 0 and null pairs, which ZDDataMap_Free also accepts.
  if (data.empty()) return map;
  map->pairs = static_cast<ZDDataPair*>(std::calloc(data.size(), sizeof(ZDDataPair)));
  if (map->pairs == nullptr) {
    std::free(map);
    return nullptr;
  }
  for (const auto& [key, value] : data) {
    ZDDataPair& pair = map->pairs[map->count];
    pair.key = CopyText(key);
    // A null entry is written as a record built from its key alone. The failing pair is freed here
    // because count has not yet grown to include it, so ZDDataMap_Free releases only the completed
    // pairs before it.
    if (pair.key == nullptr || !FillZDData(value ? *value : ZendraData(key), &pair.data)) {
      std::free(pair.key);
      ZDDataMap_Free(map);
      return nullptr;
    }
    ++map->count;
  }
  return map;
}

}  // namespace zendra

extern "C" void ZDData_Free(ZDData* data) {
  if (data == nullptr) return;
  zendra::FreeFields(data);
  std::free(data);
}

// Walks the first count pairs, which NewZDDataMap keeps equal to the number of pairs fully filled.
extern "C" void ZDDataMap_Free(ZDDataMap* map) {
  if (map == nullptr) return;
  for (int32_t i = 0; i < map->count; ++i) {
    std::free(map->pairs[i].key);
    zendra::FreeFields(&map->pairs[i].data);
  }
  std::free(map->pairs);
  std::free(map);
}
