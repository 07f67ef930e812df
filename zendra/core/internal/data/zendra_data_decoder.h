#ifndef ZENDRA_CORE_INTERNAL_DATA_ZENDRA_DATA_DECODER_H_
#define ZENDRA_CORE_INTERNAL_DATA_ZENDRA_DATA_DECODER_H_

#include <json/value.h>

#include "zendra/core/config.h"
#include "zendra/core/zendra_data.h"

namespace zendra {

// Fills `data` from an entry and its value document; false (logged) when the
// value is empty or not a valid value document.
bool DecodeZendraDataFromConfig(const Config& config, ZendraData* data);
bool DecodeZendraDataFromJson(const Json::Value& json, ZendraData* data);

}  // namespace zendra

#endif  // ZENDRA_CORE_INTERNAL_DATA_ZENDRA_DATA_DECODER_H_
