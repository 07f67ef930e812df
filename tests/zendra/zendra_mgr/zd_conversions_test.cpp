/*
 * Tests the conversions between the flat C interface and the library's C++ types.
 * StringMapFromJson, SceneIdsFromJson and KeysFromJson parse JSON argument text, keeping only
 * elements of the wanted shape. ConfigFromFlat builds a ZendraConfig from a ZDConfig. NewZDData
 * and NewZDDataMap copy records into heap structures that ZDData_Free and ZDDataMap_Free release.
 * Null, empty, malformed or wrongly shaped text gives an empty result in every case rather than an
 * error.
 */
#include "zendra/zendra_mgr/zd_conversions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using StringMap = std::map<std::string, std::string>;

TEST(ZDConversionsTest, JsonTextArguments) {
  struct MapCase {
    const char* json;
    StringMap expected;
  };
  // Strings are kept as they are, numbers become decimal text truncated toward zero (2.7 gives
  // "2", -2.9 gives "-2"), and integers beyond double's exact range keep every digit. 1e300 clamps
  // to the largest 32-bit int, and booleans, nulls, objects and arrays are dropped. Comments in
  // the text are allowed. A non-object root, single-quoted keys, empty text and null all give an
  // empty map.
  const std::vector<MapCase> maps = {
      {R"({"a":"x","n":5,"f":2.7,"b":true})", {{"a", "x"}, {"f", "2"}, {"n", "5"}}},
      {R"({"neg":-2.9,"big":9007199254740993,"u":18446744073709551615})",
       {{"big", "9007199254740993"}, {"neg", "-2"}, {"u", "18446744073709551615"}}},
      {R"({"huge":1e300,"z":null,"o":{},"l":[1]})", {{"huge", "2147483647"}}},
      {"/* note */ {\"c\":\"d\"}", {{"c", "d"}}},
      {"[1,2]", {}},
      {"{'a':1}", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const auto& item : maps) {
    EXPECT_EQ(zendra::StringMapFromJson(item.json), item.expected)
        << (item.json ? item.json : "null");
  }

  struct SceneCase {
    const char* json;
    std::vector<int64_t> expected;
  };
  // Only JSON integers survive, in their given order and across the full int64 range. The string
  // "2", 2.5 and null are skipped without discarding the rest of the list, and a non-array root
  // gives nothing.
  const std::vector<SceneCase> scenes = {
      {"[3,1,2]", {3, 1, 2}},
      {"[9223372036854775807,-1]", {9223372036854775807LL, -1}},
      {"[1,\"2\",2.5,null,4]", {1, 4}},
      {"[]", {}},
      {"{}", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const auto& item : scenes) {
    EXPECT_EQ(zendra::SceneIdsFromJson(item.json), item.expected)
        << (item.json ? item.json : "null");
  }

  // Only string elements are kept, in order; objects, nested arrays and null are skipped, and an
  // object root yields nothing.
  EXPECT_EQ(zendra::KeysFromJson(R"(["a","b",{"x":1},["c"],null,"d"])"),
            (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_TRUE(zendra::KeysFromJson(R"({"a":"b"})").empty());
  EXPECT_TRUE(zendra::KeysFromJson(nullptr).empty());

  // Hostile nesting from a host is bad text like any other, not a crash.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  // The same nesting placed under a key makes the map parser meet the depth inside an object value
  // rather than at the root.
  const std::string deep_object = "{\"a\":" + deep + "}";
  EXPECT_TRUE(zendra::SceneIdsFromJson(deep.c_str()).empty());
  EXPECT_TRUE(zendra::KeysFromJson(deep.c_str()).empty());
  EXPECT_TRUE(zendra::StringMapFromJson(deep_object.c_str()).empty());
}

TEST(ZDConversionsTest, FlatConfigKeepsClassDefaultsForWhatItLacks) {
  // ZDConfig_Init sets the flat defaults first, so system_id and platform come out as the flat
  // 10013 and 13, not the C++ class's 10001 and -1. Fields left null become empty strings or empty
  // containers.
  ZDConfig flat;
  ZDConfig_Init(&flat);
  flat.app_id = "app";
  flat.tab_biz_settings.scene_ids_json = "[7,9]";
  flat.tab_biz_settings.config_type = 3;
  flat.tab_biz_settings.model_params_json = R"({"m":1})";
  const zendra::ZendraConfig config = zendra::ConfigFromFlat(flat);
  EXPECT_EQ(config.app_id, "app");
  EXPECT_EQ(config.app_key, "");
  EXPECT_EQ(config.system_id, 10013);
  EXPECT_EQ(config.platform, 13);
  EXPECT_EQ(config.tab_biz_settings.scene_ids, (std::vector<int64_t>{7, 9}));
  EXPECT_EQ(config.tab_biz_settings.config_type, 3);
  EXPECT_EQ(config.tab_biz_settings.model_params, (StringMap{{"m", "1"}}));
  EXPECT_TRUE(config.tab_biz_settings.extra_params.empty());
  EXPECT_TRUE(config.custom_properties.empty());
  EXPECT_TRUE(config.fixed_keys.empty());
  EXPECT_FALSE(config.is_debug_package);
}

TEST(ZDConversionsTest, RecordsAreSeparateCopiesAndNeverHoldNullStrings) {
  zendra::ZendraData data("k");
  data.config_value = "v";
  data.tab_data.exp_data = "e";
  // Every string gets its own allocation: the record's pointer differs from data's buffer, and
  // unset strings such as condition_id come back as "" rather than null.
  ZDData* record = zendra::NewZDData(data);
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->key, "k");
  EXPECT_STREQ(record->config_value, "v");
  EXPECT_STREQ(record->tab_data.exp_data, "e");
  EXPECT_STREQ(record->tab_data.condition_id, "");
  EXPECT_STREQ(record->debug_info, "");
  EXPECT_NE(record->config_value, data.config_value.c_str());
  ZDData_Free(record);
  // Both free functions accept null as a no-op.
  ZDData_Free(nullptr);

  std::map<std::string, std::shared_ptr<zendra::ZendraData>> all;
  all["b"] = std::make_shared<zendra::ZendraData>("b");
  all["a"] = std::make_shared<zendra::ZendraData>("a");
  // Pairs follow the std::map's sorted key order, so "a" comes first although it was inserted
  // second. Each pair's key and its record's key are separate allocations.
  ZDDataMap* map = zendra::NewZDDataMap(all);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->count, 2);
  EXPECT_STREQ(map->pairs[0].key, "a");
  EXPECT_STREQ(map->pairs[1].data.key, "b");
  EXPECT_NE(map->pairs[0].key, map->pairs[0].data.key);
  ZDDataMap_Free(map);
  ZDDataMap_Free(nullptr);

  // An empty input still gives a non-null map, with count 0.
  ZDDataMap* empty = zendra::NewZDDataMap({});
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  ZDDataMap_Free(empty);
}

}  // namespace
