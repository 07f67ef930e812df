/*
 * Builds a ZendraData from a configuration entry. It copies the entry's report, debug and tab
 * fields, then parses the value text as JSON. It then lets DecodeZendraPortalConfig supply the
 * value type, value text and switch state.
 */
#include "zendra/core/internal/data/zendra_data_decoder.h"

#include "zendra/core/internal/net/zendra_protocol_decoder.h"
#include "zendra/core/internal/util/json_util.h"
#include "zendra/core/zendra_log.h"

namespace zendra {

bool DecodeZendraDataFromConfig(const Config& config, ZendraData* data) {
  static const char* const kOp = "DecodeZendraDataFromConfig";
  if (config.value.empty()) {
    ZD_LOG_ERROR(kOp, "value_json is empty");
    return false;
  }
  // These fields are copied before the value is parsed, so on a parse failure `data` already holds
  // them while the function returns false.
  data->report.hit_sub_task_id = config.report.hit_sub_task_id;
  data->debug_info = config.debug_info;
  data->tab_data.exp_data = config.biz_content.tab.exp_data;
  data->tab_data.condition_id = config.biz_content.tab.condition_id;
  Json::Value json;
  if (!ParseJsonQuietly(config.value, &json)) {
    ZD_LOG_ERROR(kOp, "value_json to json fail, value_json=[%s]", config.value.c_str());
    return false;
  }
  return DecodeZendraDataFromJson(json, data);
}

bool DecodeZendraDataFromJson(const Json::Value& json, ZendraData* data) {
  static const char* const kOp = "DecodeZendraDataFromJson";
  if (!json.isObject()) {
    ZD_LOG_ERROR(kOp, "json is not object");
    return false;
  }
  int32_t type = 1;
  int32_t state = 0;
  std::string text;
  if (!DecodeZendraPortalConfig(json, &type, &text, &state)) {
    ZD_LOG_ERROR(kOp, "DecodeZendraPortalConfig fail, json=[%s]", ToStyledText(json).c_str());
    return false;
  }
  // Type, value and state are written only after portal decoding succeeds, so a failure leaves
  // them as they were.
  data->config_value_type = type;
  data->config_value = std::move(text);
  data->switch_state = state;
  return true;
}

}  // namespace zendra
