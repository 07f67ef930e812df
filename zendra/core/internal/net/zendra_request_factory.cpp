/*
 * Builds signed pull requests. Each Create method makes the matching request subclass and runs
 * FillRequest, then adds custom properties, the listener and any kind-specific data. FillRequest
 * copies the settings, stamps the time, adds a task checksum when one is due, and applies the
 * overrides for the biz system. It signs last, so everything the signature reads is final by then.
 */
#include "zendra/core/internal/net/zendra_request_factory.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>

#include "zendra/core/internal/net/zendra_protocol_encoder.h"
#include "zendra/core/server_profile.h"
#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

// The system id that turns on the biz-specific parameters and the scene override below.
constexpr int32_t kBizSystemId = 10013;

// Comma-joins the items, for example {1,2,3} to "1,2,3"; an empty vector gives "".
template <typename T>
std::string Join(const std::vector<T>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    if constexpr (std::is_same_v<T, std::string>) {
      out += item;
    } else {
      out += std::to_string(item);
    }
  }
  return out;
}

// Accepts only a whole base-10 value inside the int32 range, so "12a" and "2147483648" fail.
// strtoll still lets a leading sign or leading spaces through, as in "-3" or " 7".
bool ParseInt32(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  *out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

// Adds the ids in an int64, so many large ids cannot overflow. For example, ids "3", "5" and "x"
// give "8". Negative ids can pull the sum to zero or below, which yields "".
std::string ZendraRequestFactory::ComputeTaskChecksum(const CachedValues& values) {
  int64_t sum = 0;
  for (const auto& [key, value] : values) {
    if (!value || value->report.hit_sub_task_id.empty()) continue;
    int32_t id = 0;
    if (!ParseInt32(value->report.hit_sub_task_id, &id)) {
      ZD_LOG_WARN("ComputeTaskChecksum", "skip hit sub-task id [%s] of key [%s]",
                  value->report.hit_sub_task_id.c_str(), key.c_str());
      continue;
    }
    sum += id;
  }
  return sum > 0 ? std::to_string(sum) : std::string();
}

void ZendraRequestFactory::FillRequest(const ZendraConfig& setting, int32_t pull_type,
                                       const std::vector<int64_t>& scene_ids,
                                       const CachedValuesSource& data_store,
                                       ZendraRequest* request) {
  PullRequest& pull = request->pull_request();
  Properties& properties = pull.pull_params.properties;
  pull.host_environment = setting.host_environment;
  pull.pull_params.is_debug_package = setting.is_debug_package;
  properties.platform = setting.platform;
  properties.language = setting.language;
  properties.sdk_version = setting.sdk_version;
  properties.guid = setting.user_id;
  properties.ondrix = setting.ondrix;
  properties.app_version = setting.app_version;
  properties.os_version = setting.os_version;
  properties.bundle_id = setting.bundle_id;
  pull.system_id = setting.system_id;
  pull.app_id = setting.app_id;
  pull.target = static_cast<uint32_t>(setting.target);
  // Seconds since the epoch, taken once here and read by the signature.
  pull.timestamp = static_cast<int64_t>(std::time(nullptr));
  pull.pull_type = pull_type;
  pull.env = setting.logic_environment;

  // A full pull always wants a checksum, a scene pull only for the biz system with scenes given,
  // and a key pull never. data_store is called only in those cases, and an empty function skips
  // it.
  const bool biz_system = setting.system_id == kBizSystemId;
  const bool needs_checksum =
      pull_type == PullRequest::kPullFull ||
      (pull_type == PullRequest::kPullScenes && !scene_ids.empty() && biz_system);
  if (needs_checksum && data_store) pull.task_checksum = ComputeTaskChecksum(data_store());
  if (!scene_ids.empty()) pull.pull_params.group_ids = scene_ids;

  if (biz_system) {
    const ZendraTabBizSettings& biz = setting.tab_biz_settings;
    pull.system_biz_params.extra_params = biz.extra_params;
    pull.system_biz_params.model_server_params = biz.model_params;
    pull.system_biz_params.sdk_version = biz.tab_sdk_version;
    pull.config_type = biz.config_type;
    // Any pull kind becomes a scene pull here, using the original pull type's checksum decision.
    // For example, a full pull with configured scenes {7} goes out as a scene pull for {7}.
    if (!biz.scene_ids.empty() || !scene_ids.empty()) {
      pull.pull_type = PullRequest::kPullScenes;
      // Configured scenes win; a scene pull without them keeps its own scenes
      // instead of going out with none.
      if (!biz.scene_ids.empty()) pull.pull_params.group_ids = biz.scene_ids;
    }
  }
  const ServerProfile profile = GetServerProfile();
  // Must stay last, because the biz branch above can still change pull_type.
  pull.sign = GeneratePullSign(pull, profile.sign_salt, setting.app_key);
}

std::shared_ptr<ZendraRequestForFull> ZendraRequestFactory::CreateFullRequest(
    const ZendraConfig& setting, int32_t source, StringMap custom_properties,
    std::weak_ptr<IRequestFullResultListener> listener, const CachedValuesSource& data_store) {
  ZD_LOG_INFO("CreateFullRequest", "Create full request");
  auto request = std::make_shared<ZendraRequestForFull>();
  // A full pull passes no scenes, so group_ids stays as the request was built.
  FillRequest(setting, PullRequest::kPullFull, {}, data_store, request.get());
  request->SetCustomProperties(std::move(custom_properties));
  request->SetListener(std::move(listener));
  request->SetSource(source);
  return request;
}

std::shared_ptr<ZendraRequestForBatch> ZendraRequestFactory::CreateBatchRequest(
    const ZendraConfig& setting, const std::vector<int64_t>& scene_ids, StringMap custom_properties,
    std::weak_ptr<IRequestBatchResultListener> listener, const CachedValuesSource& data_store) {
  ZD_LOG_INFO("CreateBatchRequest", "Create batch request, scene_id=[%s]", Join(scene_ids).c_str());
  auto request = std::make_shared<ZendraRequestForBatch>();
  FillRequest(setting, PullRequest::kPullScenes, scene_ids, data_store, request.get());
  request->SetCustomProperties(std::move(custom_properties));
  request->SetListener(std::move(listener));
  return request;
}

std::shared_ptr<ZendraRequestForSingle> ZendraRequestFactory::CreateRequestByKeys(
    const ZendraConfig& setting, const std::vector<std::string>& keys, StringMap custom_properties,
    std::weak_ptr<IRequestSingleResultListener> listener, const CachedValuesSource& data_store) {
  ZD_LOG_INFO("CreateRequestByKeys", "CreateRequestByKeys keys=[%s]", Join(keys).c_str());
  auto request = std::make_shared<ZendraRequestForSingle>();
  FillRequest(setting, PullRequest::kPullKeys, {}, data_store, request.get());
  // Keys, custom properties and the listener are set after FillRequest has already signed.
  request->SetKeys(keys);
  request->SetCustomProperties(std::move(custom_properties));
  request->SetListener(std::move(listener));
  return request;
}

}  // namespace zendra
