#ifndef ZENDRA_CORE_INTERNAL_NET_ZENDRA_PROTOCOL_ENCODER_H_
#define ZENDRA_CORE_INTERNAL_NET_ZENDRA_PROTOCOL_ENCODER_H_

#include <json/value.h>

#include <string>

#include "zendra/core/internal/net/pull_request.h"
#include "zendra/core/internal/net/report_request.h"

namespace zendra {

// The styled pull document; false (and logged) when the request is incomplete.
bool EncodeZendraPullRequest(const PullRequest& request, std::string* out);
bool EncodeZendraPullParams(int32_t pull_type, const PullParams& params, Json::Value* out);
void EncodeZendraProperties(const Properties& properties, Json::Value* out);
// The styled report document with its line feeds removed.
bool EncodeZendraReportRequest(const ReportRequest& request, std::string* out);

// MD5 of systemID$appID$pullType$env$timestamp$guid$ + salt + app key.
std::string GeneratePullSign(const PullRequest& request, const std::string& salt,
                             const std::string& app_key);

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_ZENDRA_PROTOCOL_ENCODER_H_
