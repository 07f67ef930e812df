/*
 * Builds the JSON bodies for pull and report requests, and the MD5 sign a pull request carries.
 * EncodeZendraPullRequest validates the request and writes the top-level members. It then fills
 * pull params through EncodeZendraPullParams, which writes device properties through
 * EncodeZendraProperties, and returns the document as styled text. EncodeZendraReportRequest
 * writes one entry per update item and strips the newlines from its text. GeneratePullSign reads
 * the same PullRequest; since encoding rejects an empty sign, the sign it produces has to be
 * stored on the request first.
 */
#include "zendra/core/internal/net/zendra_protocol_encoder.h"

#include <string>

#include "zendra/core/internal/util/crypto_util.h"
#include "zendra/core/internal/util/json_util.h"
#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

// With skip_empty, an entry whose key or value is empty is dropped, so {"a":"","b":"1"} becomes
// {"b":"1"}; without it every entry is written. An empty map gives {} rather than null.
Json::Value StringMap(const std::map<std::string, std::string>& map, bool skip_empty) {
  Json::Value object(Json::objectValue);
  for (const auto& [key, value] : map) {
    if (skip_empty && (key.empty() || value.empty())) continue;
    object[key] = value;
  }
  return object;
}

}  // namespace

void EncodeZendraProperties(const Properties& properties, Json::Value* out) {
  Json::Value& p = *out;
  // Replaces whatever sat at out, so the slot always starts as a fresh object.
  p = Json::Value(Json::objectValue);
  // platform is written as an unsigned number through a uint32 cast.
  p[Properties::kPlatformName] = Json::UInt(static_cast<uint32_t>(properties.platform));
  p[Properties::kLanguageName] = properties.language;
  p[Properties::kSdkVersionName] = properties.sdk_version;
  p[Properties::kGuidName] = properties.guid;
  p[Properties::kOndrixName] = properties.ondrix;
  p[Properties::kAppVersionName] = properties.app_version;
  p[Properties::kOsVersionName] = properties.os_version;
  p[Properties::kBundleIdName] = properties.bundle_id;
}

bool EncodeZendraPullParams(int32_t pull_type, const PullParams& params, Json::Value* out) {
  // A pull_type that is neither scenes nor keys still gets properties, the debug flag and custom
  // properties, only no id or key list.
  if (pull_type == 0 || out == nullptr) return false;
  Json::Value& p = *out;
  p = Json::Value(Json::objectValue);
  if (pull_type == PullRequest::kPullScenes) {
    Json::Value ids(Json::arrayValue);
    for (int64_t id : params.group_ids) ids.append(Json::Int64(id));
    p[PullParams::kGroupIdsName] = std::move(ids);
  } else if (pull_type == PullRequest::kPullKeys) {
    Json::Value keys(Json::arrayValue);
    for (const auto& key : params.keys) keys.append(key);
    p[PullParams::kKeysName] = std::move(keys);
  }
  EncodeZendraProperties(params.properties, &p[PullParams::kPropertiesName]);
  p[PullParams::kIsDebugPackageName] = params.is_debug_package;
  // Custom properties drop empty keys and values; the biz-param maps in the pull request keep
  // them.
  p[PullParams::kCustomPropertiesName] = StringMap(params.custom_properties, true);
  return true;
}

bool EncodeZendraPullRequest(const PullRequest& request, std::string* out) {
  static const char* const kOp = "EncodeZendraPullRequest";
  // A timestamp or pull_type of 0 counts as unset and is rejected, as are an empty app_id and an
  // empty sign.
  if (request.app_id.empty() || request.sign.empty() || request.timestamp == 0 ||
      request.pull_type == 0) {
    ZD_LOG_ERROR(kOp, "Argument error");
    return false;
  }
  Json::Value doc(Json::objectValue);
  doc[PullRequest::kSystemIdName] = request.system_id;
  doc[PullRequest::kAppIdName] = request.app_id;
  doc[PullRequest::kSignName] = request.sign;
  doc[PullRequest::kTimestampName] = Json::Int64(request.timestamp);
  // For system 10013, pull_type is written as a signed int, config_type only when nonzero, and the
  // business settings nest two levels deep. Other systems get pull_type as an unsigned number and
  // no business settings.
  if (request.system_id == 10013) {
    doc[PullRequest::kPullTypeName] = request.pull_type;
    if (request.config_type != 0) doc[PullRequest::kConfigTypeName] = request.config_type;
    Json::Value tab(Json::objectValue);
    tab[SystemBizParams::kSdkVersionName] = request.system_biz_params.sdk_version;
    tab[SystemBizParams::kModelServerParamsName] =
        StringMap(request.system_biz_params.model_server_params, false);
    tab[SystemBizParams::kExtraParamsName] =
        StringMap(request.system_biz_params.extra_params, false);
    doc[PullRequest::kSystemBizParamsName][SystemBizParams::kTabBizParamsName] = std::move(tab);
  } else {
    doc[PullRequest::kPullTypeName] = Json::UInt(static_cast<uint32_t>(request.pull_type));
  }
  doc[PullRequest::kTargetName] = Json::UInt(request.target);
  if (!EncodeZendraPullParams(request.pull_type, request.pull_params,
                              &doc[PullRequest::kPullParamsName])) {
    ZD_LOG_ERROR(kOp, "EncodeZendraPullParams fail");
    return false;
  }
  doc[PullRequest::kEnvName] = request.env;
  doc[PullRequest::kContextName] = request.context;
  doc[PullRequest::kTaskChecksumName] = request.task_checksum;
  *out = ToStyledText(doc);
  return true;
}

bool EncodeZendraReportRequest(const ReportRequest& request, std::string* out) {
  // An empty item list is refused and logged with its count of 0.
  if (request.app_id.empty() || request.sign.empty() || request.items.empty()) {
    ZD_LOG_ERROR("EncodeZendraReportRequest", "do not need report, update count:%u",
                 static_cast<unsigned>(request.items.size()));
    return false;
  }
  Json::Value doc(Json::objectValue);
  doc[ReportRequest::kSystemIdName] = request.system_id;
  doc[ReportRequest::kAppIdName] = request.app_id;
  doc[ReportRequest::kGuidName] = request.guid;
  doc[ReportRequest::kOndrixName] = request.ondrix;
  doc[ReportRequest::kSignName] = request.sign;
  doc[ReportRequest::kTimestampName] = Json::Int64(request.timestamp);
  // The event type is 1 for every report body.
  doc[ReportRequest::kEventTypeName] = 1;
  Json::Value items(Json::arrayValue);
  for (const auto& item : request.items) {
    Json::Value entry(Json::objectValue);
    entry[ReportUpdateItem::kKeyName] = item.key;
    entry[ReportUpdateItem::kTaskIdName] = Json::Int64(item.task_id);
    entry[ReportUpdateItem::kUpdateTimeName] = Json::Int64(item.update_time);
    items.append(std::move(entry));
  }
  doc[ReportRequest::kEventValueName][ReportRequest::kUpdateInfosName] = std::move(items);
  std::string text = ToStyledText(doc);
  std::string flat;
  flat.reserve(text.size());
  // Only layout newlines are removed; the JSON writer escapes newlines inside string values, so
  // the payload stays valid JSON on one line.
  for (char c : text) {
    if (c != '\n') flat.push_back(c);
  }
  *out = std::move(flat);
  return true;
}

std::string GeneratePullSign(const PullRequest& request, const std::string& salt,
                             const std::string& app_key) {
  // Fields are joined with '$' in a fixed order, then salt and app_key are appended with no
  // separator. For example, system_id 1, app_id a, pull_type 2, env e, timestamp 5 and guid g give
  // 1$a$2$e$5$g$ followed by the salt and the key.
  std::string text = std::to_string(request.system_id);
  text += '$';
  text += request.app_id;
  text += '$';
  text += std::to_string(request.pull_type);
  text += '$';
  text += request.env;
  text += '$';
  text += std::to_string(request.timestamp);
  text += '$';
  text += request.pull_params.properties.guid;
  text += '$';
  text += salt;
  text += app_key;
  // The sign is the Md5Hex of the whole text; the log below cuts the trailing salt and app_key
  // off, leaving 1$a$2$e$5$g$ in the example above.
  std::string sign = Md5Hex(text);
  // The signed text holds the app key, a secret: only its digest is logged.
  ZD_LOG_DEBUG("GeneratePullSign", "GenerateSign param=[ %s ], result=[ %s ]",
               text.substr(0, text.size() - app_key.size() - salt.size()).c_str(), sign.c_str());
  return sign;
}

}  // namespace zendra
