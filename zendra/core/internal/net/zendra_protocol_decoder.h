#ifndef ZENDRA_CORE_INTERNAL_NET_ZENDRA_PROTOCOL_DECODER_H_
#define ZENDRA_CORE_INTERNAL_NET_ZENDRA_PROTOCOL_DECODER_H_

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zendra/core/config.h"
#include "zendra/core/internal/net/pull_response.h"

namespace zendra {

// Absent members keep the record's default; a member of the wrong type fails.
bool DecodeZendraPullResponse(const Json::Value& json, PullResponse* out);
// Appends the elements that decode; returns how many did not.
int32_t DecodeZendraConfigArray(const Json::Value& json, std::vector<Config>* out);
bool DecodeZendraConfig(const Json::Value& json, Config* out);
bool DecodeZendraReport(const Json::Value& json, Report* out);
bool DecodeZendraBizContent(const Json::Value& json, ZendraBizContent* out);

// The value document of an entry: type tag (default 1), text, switch state.
bool DecodeZendraPortalConfig(const Json::Value& json, int32_t* config_value_type,
                              std::string* config_value, int32_t* switch_state);

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_NET_ZENDRA_PROTOCOL_DECODER_H_
