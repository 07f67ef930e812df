/*
 * Turns a configuration entry into the one-line JSON text it is persisted as, and reads such text
 * back. Encoding writes every member, leaving out only an empty condition id or experiment data.
 * Decoding takes each member only when it has the expected type and leaves the rest empty or 0.
 * StringOf is the shared lookup behind both the top-level members and the nested ones.
 */
#include "zendra/core/internal/data/stored_config_codec.h"

#include <json/value.h>

#include "zendra/core/internal/util/json_util.h"
#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

// Gives the member's text only when `object` is an object holding `name` as a string; anything
// else, including a null or absent parent, gives empty text.
std::string StringOf(const Json::Value& object, const char* name) {
  if (!object.isObject()) return {};
  // find on a const value never inserts a member, so probing an absent name leaves the document as
  // it was.
  const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
  return member != nullptr && member->isString() ? member->asString() : std::string();
}

}  // namespace

std::string EncodeStoredConfig(const Config& config) {
  Json::Value json(Json::objectValue);
  Json::Value tab(Json::objectValue);
  // An empty condition id is left out, so the tab object may be written as {}; decoding an absent
  // member gives empty text again, so the round trip holds.
  if (!config.biz_content.tab.condition_id.empty()) {
    tab[config.biz_content.tab.condition_id_name] = config.biz_content.tab.condition_id;
  }
  if (!config.biz_content.tab.exp_data.empty()) {
    tab[config.biz_content.tab.exp_data_name] = config.biz_content.tab.exp_data;
  }
  // The biz-content and tab objects are always written, even when the tab is empty.
  json[Config::kBizContentName][config.biz_content.tab_name] = std::move(tab);
  json[Config::kDebugInfoName] = config.debug_info;
  json[Config::kKeyName] = config.key;
  json[Config::kOpName] = config.op;
  json[Config::kReportName][config.report.hit_sub_task_id_name] = config.report.hit_sub_task_id;
  json[Config::kValueName] = config.value;
  return ToCompactText(json);
}

bool DecodeStoredConfig(const std::string& text, Config* config) {
  *config = Config();
  Json::Value json;
  std::string error;
  if (!ParseJsonQuietly(text, &json, JsonSyntax::kLenient, &error) || !json.isObject()) {
    // An absent key reads as empty text; only a damaged record is worth a word.
    if (text.empty()) return false;
    ZD_LOG_WARN("DecodeStoredConfig", "stored entry of %zu bytes is not a JSON object, skipped: %s",
                text.size(), error.empty() ? "not an object" : error.c_str());
    return false;
  }
  config->key = StringOf(json, Config::kKeyName);
  config->value = StringOf(json, Config::kValueName);
  const Json::Value& op = json[Config::kOpName];
  // A non-integer or absent op reads as 0.
  config->op = op.isInt() ? op.asInt() : 0;
  config->debug_info = StringOf(json, Config::kDebugInfoName);
  config->report.hit_sub_task_id =
      StringOf(json[Config::kReportName], config->report.hit_sub_task_id_name.c_str());
  const Json::Value& biz = json[Config::kBizContentName];
  // When biz content is not an object, tab is a null value, and StringOf then gives empty text for
  // both tab members.
  const Json::Value& tab = biz.isObject() ? biz[config->biz_content.tab_name] : Json::Value();
  config->biz_content.tab.condition_id =
      StringOf(tab, config->biz_content.tab.condition_id_name.c_str());
  config->biz_content.tab.exp_data = StringOf(tab, config->biz_content.tab.exp_data_name.c_str());
  return true;
}

}  // namespace zendra
