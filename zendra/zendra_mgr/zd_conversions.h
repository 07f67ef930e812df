#ifndef ZENDRA_ZENDRA_MGR_ZD_CONVERSIONS_H_
#define ZENDRA_ZENDRA_MGR_ZD_CONVERSIONS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zendra/core/zendra_config.h"
#include "zendra/core/zendra_data.h"
#include "zendra/zendra_mgr/zd_service.h"

namespace zendra {

// Conversions between the flat records and the class records. JSON text
// arguments never fail: null or bad text gives an empty list or map.
std::string TextOrEmpty(const char* text);
std::vector<int64_t> SceneIdsFromJson(const char* json);
std::vector<std::string> KeysFromJson(const char* json);
std::map<std::string, std::string> StringMapFromJson(const char* json);
ZendraTabBizSettings TabBizSettingsFromFlat(const ZDTabBizSettings& flat);
ZendraConfig ConfigFromFlat(const ZDConfig& flat);

// Fresh malloc'ed records; null only when memory runs out.
ZDData* NewZDData(const ZendraData& data);
ZDDataMap* NewZDDataMap(const std::map<std::string, std::shared_ptr<ZendraData>>& data);

}  // namespace zendra

#endif  // ZENDRA_ZENDRA_MGR_ZD_CONVERSIONS_H_
