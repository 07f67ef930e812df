/*
 * Turns parsed JSON into the client's pull-response and config records, and reads an entry's value
 * document. Each decoder checks that the node is an object, then reads members by name. An absent
 * member keeps the record's current value. A present member of the wrong type fails the decode,
 * except the pull response's configs, context and overwrite members, which are counted as
 * unreadable instead. DecodeZendraPullResponse calls DecodeZendraConfigArray, which runs
 * DecodeZendraConfig on each element; that in turn calls the report and biz-content decoders for
 * the nested members.
 */
#include "zendra/core/internal/net/zendra_protocol_decoder.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "zendra/core/internal/util/json_util.h"
#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

// Looks the member up through an explicit end pointer, so the name is measured once with strlen;
// null means the member is absent.
const Json::Value* Find(const Json::Value& object, const char* name) {
  return object.find(name, name + std::strlen(name));
}

// Treats a member holding JSON null like an absent one, so optional members set to null are
// skipped rather than failing a type check.
const Json::Value* FindSet(const Json::Value& object, const char* name) {
  const Json::Value* member = Find(object, name);
  return member != nullptr && !member->isNull() ? member : nullptr;
}

void LogPropertyFail(const Json::Value& object) {
  if (GetCurrentLog() == nullptr) return;  // styling big objects costs; skip when unheard
  ZD_LOG_ERROR("DecodeJsonProperty", "DecodeJsonProperty fail, json=[%s]",
               ToStyledText(object).c_str());
}

// A present member must be a string; absent keeps `out`.
bool ReadString(const Json::Value& object, const char* name, std::string* out) {
  // Uses Find, not FindSet, so a member present as null is not a string and fails.
  const Json::Value* member = Find(object, name);
  if (member == nullptr) return true;
  if (!member->isString()) {
    LogPropertyFail(object);
    return false;
  }
  // Copies through the begin/end range, so the string keeps its full stored length, bytes after an
  // embedded NUL included.
  const char* begin = nullptr;
  const char* end = nullptr;
  member->getString(&begin, &end);
  out->assign(begin, end);
  return true;
}

// An integer is taken directly; any other number is range-checked as a double and truncated toward
// zero, so 3.7 gives 3 while 3e10 fails.
bool ToInt32(const Json::Value& number, int32_t* out) {
  if (number.isInt()) {
    *out = number.asInt();
    return true;
  }
  if (!number.isNumeric()) return false;
  const double value = number.asDouble();
  if (!std::isfinite(value) || value < double(std::numeric_limits<int32_t>::min()) ||
      value > double(std::numeric_limits<int32_t>::max())) {
    return false;
  }
  *out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

bool DecodeZendraReport(const Json::Value& json, Report* out) {
  if (!json.isObject()) return false;
  return ReadString(json, out->hit_sub_task_id_name.c_str(), &out->hit_sub_task_id);
}

bool DecodeZendraBizContent(const Json::Value& json, ZendraBizContent* out) {
  if (!json.isObject()) return false;
  // The tab's member name comes from the record itself; a null or absent tab succeeds and leaves
  // it untouched, but a tab that is not an object fails.
  const Json::Value* tab = FindSet(json, out->tab_name.c_str());
  if (tab == nullptr) return true;
  if (!tab->isObject()) return false;
  // The && stops at the first failure, so a bad exp_data leaves condition_id unread.
  return ReadString(*tab, out->tab.exp_data_name.c_str(), &out->tab.exp_data) &&
         ReadString(*tab, out->tab.condition_id_name.c_str(), &out->tab.condition_id);
}

bool DecodeZendraConfig(const Json::Value& json, Config* out) {
  if (!json.isObject()) return false;
  if (!ReadString(json, Config::kKeyName, &out->key)) return false;
  // op must pass isInt; a string or fractional op fails the whole entry.
  if (const Json::Value* op = FindSet(json, Config::kOpName)) {
    if (!op->isInt()) {
      LogPropertyFail(json);
      return false;
    }
    out->op = op->asInt();
  }
  if (!ReadString(json, Config::kDebugInfoName, &out->debug_info)) return false;
  // A failing nested member is logged with its own node and then fails the entry; fields decoded
  // before it stay written in out.
  if (const Json::Value* report = FindSet(json, Config::kReportName)) {
    if (!DecodeZendraReport(*report, &out->report)) {
      if (GetCurrentLog() != nullptr) {
        ZD_LOG_ERROR("DecodeZendraConfig", "DecodeZendraReport fail, json=[%s]",
                     ToStyledText(*report).c_str());
      }
      return false;
    }
  }
  if (const Json::Value* biz = FindSet(json, Config::kBizContentName)) {
    if (!DecodeZendraBizContent(*biz, &out->biz_content)) {
      if (GetCurrentLog() != nullptr) {
        ZD_LOG_ERROR("DecodeZendraConfig", "DecodeZendraBizContent fail, json=[%s]",
                     ToStyledText(*biz).c_str());
      }
      return false;
    }
  }
  // Deletions carry no value worth reading, whatever its type.
  if (out->op != Config::kOpDelete && FindSet(json, Config::kValueName) != nullptr) {
    if (!ReadString(json, Config::kValueName, &out->value)) return false;
  }
  return true;
}

int32_t DecodeZendraConfigArray(const Json::Value& json, std::vector<Config>* out) {
  // Reserves room as if every element decodes, e.g. 3 configs already held and 5 elements give
  // capacity 8; failed elements leave that room unused.
  out->reserve(out->size() + json.size());
  int32_t skipped = 0;
  for (const auto& element : json) {
    // A fresh Config per element, so a partly decoded failure never reaches out.
    Config config;
    if (DecodeZendraConfig(element, &config)) {
      out->push_back(std::move(config));
      continue;
    }
    ++skipped;
    if (GetCurrentLog() != nullptr) {
      ZD_LOG_ERROR("DecodeZendraConfigArray", "DecodeZendraConfig fail, json=[%s]",
                   ToStyledText(element).c_str());
    }
  }
  return skipped;
}

bool DecodeZendraPullResponse(const Json::Value& json, PullResponse* out) {
  if (!json.isObject()) {
    ZD_LOG_ERROR("DecodeZendraPullResponse", "json is not object");
    return false;
  }
  // msg is read strictly: a non-string msg fails the whole response, unlike the members below.
  if (!ReadString(json, PullResponse::kMsgName, &out->msg)) return false;
  // A member of the wrong type is left out, as before, but counted: the
  // answer it belongs to is not one the client can apply.
  const auto wrong_type = [out](const char* name) {
    ++out->unreadable;
    ZD_LOG_ERROR("DecodeZendraPullResponse", "member [%s] has the wrong type", name);
  };
  if (const Json::Value* configs = FindSet(json, PullResponse::kConfigsName)) {
    if (configs->isArray()) {
      // Good elements are kept and bad ones are added to unreadable, e.g. 4 elements with 1 bad
      // give 3 configs and unreadable 1.
      out->unreadable += DecodeZendraConfigArray(*configs, &out->configs);
    } else {
      wrong_type(PullResponse::kConfigsName);
    }
  }
  if (const Json::Value* context = FindSet(json, PullResponse::kContextName)) {
    if (context->isString()) {
      out->context = context->asString();
    } else {
      wrong_type(PullResponse::kContextName);
    }
  }
  if (const Json::Value* overwrite = FindSet(json, PullResponse::kIsOverwriteName)) {
    if (overwrite->isBool()) {
      out->is_overwrite = overwrite->asBool();
    } else {
      wrong_type(PullResponse::kIsOverwriteName);
    }
  }
  // Uses Find, not FindSet: a biz member of any type, null included, is kept as its styled JSON
  // text.
  if (const Json::Value* biz = Find(json, PullResponse::kBizDataName)) {
    out->biz_data = ToStyledText(*biz);
  }
  return true;
}

bool DecodeZendraPortalConfig(const Json::Value& json, int32_t* config_value_type,
                              std::string* config_value, int32_t* switch_state) {
  if (!json.isObject()) {
    ZD_LOG_ERROR("DecodeZendraPortalConfig", "json is not object");
    return false;
  }
  // These are the defaults for absent members: type 1, state 0, empty text.
  int32_t type = 1;
  int32_t state = 0;
  std::string text;
  if (const Json::Value* member = Find(json, "config_value_type")) {
    // ToInt32 accepts any finite number in int32 range, so a fractional value is truncated; a
    // string or out-of-range number fails.
    if (!ToInt32(*member, &type)) {
      LogPropertyFail(json);
      return false;
    }
  }
  if (const Json::Value* member = Find(json, "switch_state")) {
    if (!ToInt32(*member, &state)) {
      LogPropertyFail(json);
      return false;
    }
  }
  // The outputs are assigned only after all three members are read, so on failure the caller's
  // values are untouched.
  if (!ReadString(json, "config_value", &text)) return false;
  *config_value_type = type;
  *switch_state = state;
  *config_value = std::move(text);
  return true;
}

}  // namespace zendra
