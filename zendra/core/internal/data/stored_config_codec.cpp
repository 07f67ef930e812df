#include "zendra/core/internal/data/stored_config_codec.h"

#include <json/reader.h>
#include <json/value.h>

#include <memory>

#include "zendra/core/internal/util/json_util.h"

namespace zendra {
namespace {

// Loading reads thousands of entries; one reader per thread saves building a
// new one for each.
Json::CharReader& ThreadReader() {
  thread_local std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  return *reader;
}

std::string StringOf(const Json::Value& object, const char* name) {
  if (!object.isObject()) return {};
  const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
  return member != nullptr && member->isString() ? member->asString() : std::string();
}

}  // namespace

bool ParseJsonFast(const std::string& text, Json::Value* out) {
  const char* begin = text.data();
  return ThreadReader().parse(begin, begin + text.size(), out, nullptr);
}

std::string EncodeStoredConfig(const Config& config) {
  Json::Value json(Json::objectValue);
  Json::Value tab(Json::objectValue);
  if (!config.biz_content.tab.condition_id.empty()) {
    tab[config.biz_content.tab.condition_id_name] = config.biz_content.tab.condition_id;
  }
  if (!config.biz_content.tab.exp_data.empty()) {
    tab[config.biz_content.tab.exp_data_name] = config.biz_content.tab.exp_data;
  }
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
  if (!ParseJsonFast(text, &json) || !json.isObject()) {
    return false;
  }
  config->key = StringOf(json, Config::kKeyName);
  config->value = StringOf(json, Config::kValueName);
  const Json::Value& op = json[Config::kOpName];
  config->op = op.isInt() ? op.asInt() : 0;
  config->debug_info = StringOf(json, Config::kDebugInfoName);
  config->report.hit_sub_task_id =
      StringOf(json[Config::kReportName], config->report.hit_sub_task_id_name.c_str());
  const Json::Value& biz = json[Config::kBizContentName];
  const Json::Value& tab = biz.isObject() ? biz[config->biz_content.tab_name] : Json::Value();
  config->biz_content.tab.condition_id =
      StringOf(tab, config->biz_content.tab.condition_id_name.c_str());
  config->biz_content.tab.exp_data = StringOf(tab, config->biz_content.tab.exp_data_name.c_str());
  return true;
}

}  // namespace zendra
