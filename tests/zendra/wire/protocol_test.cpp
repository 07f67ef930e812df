/*
 * Pins the pull and report wire formats. ZendraRequestFactory builds full, key, scene and batch
 * pull requests from a ZendraConfig and a callback that yields cached entries. GeneratePullSign
 * signs them with the salt from the server profile and the app key, and GetRequestJsonString
 * encodes them; the tests compare that text byte for byte or member by member. The decode tests
 * feed parsed JSON to the response, config and value decoders, and to the stored-config codec, to
 * see which member types are accepted, skipped or fatal. Every ProtocolTest installs a profile
 * holding kSalt and restores the default profile afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zendra/core/internal/data/stored_config_codec.h"
#include "zendra/core/internal/net/zendra_protocol_decoder.h"
#include "zendra/core/internal/net/zendra_protocol_encoder.h"
#include "zendra/core/internal/net/zendra_request_factory.h"
#include "zendra/core/internal/net/zendra_request_for_report.h"
#include "zendra/core/internal/util/crypto_util.h"
#include "zendra/core/internal/util/json_util.h"
#include "zendra/core/server_profile.h"

namespace zendra {
namespace {

// A fixed request time keeps the timestamp member and the signature the same from run to run.
constexpr int64_t kTimestamp = 1700000000;
constexpr char kSalt[] = "Abcdefgh1";

class ProtocolTest : public ::testing::Test {
 protected:
  // The salt goes in through the global server profile, which is where request creation takes it
  // from when signing.
  void SetUp() override {
    ServerProfile profile;
    profile.sign_salt = kSalt;
    SetServerProfile(profile);
  }
  // Restoring a default profile keeps this salt from leaking into other tests.
  void TearDown() override { SetServerProfile(ServerProfile()); }

  // Fills every property so each one shows up in the encoded document; system_id selects the
  // behaviour under test, since only 10013 reads the business settings.
  static ZendraConfig BaseConfig(int32_t system_id) {
    ZendraConfig config;
    config.app_key = "secret";
    config.app_id = "app1";
    config.system_id = system_id;
    config.target = 3;
    config.language = "zh-CN";
    config.sdk_version = "0.1.19";
    config.user_id = "u1";
    config.ondrix = "dev-9";
    config.app_version = "2.0.1";
    config.os_version = "10.0";
    config.bundle_id = "com.x";
    config.logic_environment = "prod";
    return config;
  }

  // Five cached entries whose hit sub-task ids are two small numbers, letters, an empty string and
  // an 11-digit number; full pulls derive their task checksum from these ids.
  static ZendraRequestFactory::CachedValues Cached() {
    ZendraRequestFactory::CachedValues values;
    const char* ids[] = {"12", "30", "abc", "", "99999999999"};
    int n = 0;
    for (const char* id : ids) {
      auto data = std::make_shared<ZendraData>("k" + std::to_string(n++));
      data->report.hit_sub_task_id = id;
      // Entries are keyed by their own key, k0 to k4.
      values[data->key] = data;
    }
    return values;
  }

  // Pins the time so the document and its signature are reproducible.
  static std::string Pinned(ZendraRequest* request, const std::string& app_key) {
    // The timestamp is part of the signed text, so the sign must be recomputed after the timestamp
    // is pinned.
    request->pull_request().timestamp = kTimestamp;
    request->pull_request().sign = GeneratePullSign(request->pull_request(), kSalt, app_key);
    return request->GetRequestJsonString();
  }
};

TEST_F(ProtocolTest, FullPullOfSystem10010IsByteExact) {
  ZendraConfig config = BaseConfig(10010);
  // Of the custom properties only k=v survives: a pair with an empty key or an empty value is left
  // out of customProperties.
  auto request = ZendraRequestFactory::CreateFullRequest(
      config, 4, {{"x", ""}, {"", "y"}, {"k", "v"}}, {}, [] { return Cached(); });
  EXPECT_EQ(request->GetSource(), 4);
  // 42 is 12 + 30: of the cached ids only the two small numbers count, while "abc", the empty id
  // and the 11-digit id add nothing.
  EXPECT_EQ(request->pull_request().task_checksum, "42");
  // The signed text joins system id, app id, pull type, environment, timestamp and user id with
  // '$', then appends the salt and the app key, and MD5 hashes the whole.
  const std::string sign =
      Md5Hex(std::string("10010$app1$4$prod$1700000000$u1$") + kSalt + "secret");
  // Members come out sorted by name and tab-indented; the config's unset platform appears as
  // 4294967295.
  const std::string expected = std::string("{\n") +
                               "\t\"appID\" : \"app1\",\n"
                               "\t\"context\" : \"\",\n"
                               "\t\"env\" : \"prod\",\n"
                               "\t\"pullParams\" : \n"
                               "\t{\n"
                               "\t\t\"customProperties\" : \n"
                               "\t\t{\n"
                               "\t\t\t\"k\" : \"v\"\n"
                               "\t\t},\n"
                               "\t\t\"isDebugPackage\" : false,\n"
                               "\t\t\"properties\" : \n"
                               "\t\t{\n"
                               "\t\t\t\"appVersion\" : \"2.0.1\",\n"
                               "\t\t\t\"bundleId\" : \"com.x\",\n"
                               "\t\t\t\"guid\" : \"u1\",\n"
                               "\t\t\t\"language\" : \"zh-CN\",\n"
                               "\t\t\t\"ondrix\" : \"dev-9\",\n"
                               "\t\t\t\"osVersion\" : \"10.0\",\n"
                               "\t\t\t\"platform\" : 4294967295,\n"
                               "\t\t\t\"sdkVersion\" : \"0.1.19\"\n"
                               "\t\t}\n"
                               "\t},\n"
                               "\t\"pullType\" : 4,\n"
                               "\t\"sign\" : \"" +
                               sign +
                               "\",\n"
                               "\t\"systemID\" : 10010,\n"
                               "\t\"target\" : 3,\n"
                               "\t\"taskChecksum\" : \"42\",\n"
                               "\t\"timestamp\" : 1700000000\n"
                               "}\n";
  EXPECT_EQ(Pinned(request.get(), config.app_key), expected);
}

TEST_F(ProtocolTest, KeyPullListsKeysAndNoGroups) {
  ZendraConfig config = BaseConfig(10010);
  auto request = ZendraRequestFactory::CreateRequestByKeys(config, {"a", "b"}, {}, {},
                                                           [] { return Cached(); });
  Json::Value doc;
  ASSERT_TRUE(StringToJson(Pinned(request.get(), config.app_key), &doc));
  // A key pull has pull type 3 and sends its keys as an array under pullParams.
  EXPECT_EQ(doc["pullType"].asInt(), 3);
  EXPECT_EQ(doc["pullParams"]["keys"].toStyledString(), "[\n\t\"a\",\n\t\"b\"\n]\n");
  EXPECT_FALSE(doc["pullParams"].isMember("groupIDs"));
  EXPECT_EQ(doc["taskChecksum"].asString(), "");  // only full and 10013 scene pulls carry it
  // The request also keeps the keys it was asked for, in order.
  EXPECT_EQ(request->GetKeys(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ProtocolTest, ScenePullOfSystem10013WithBusinessSettingsIsByteExact) {
  ZendraConfig config = BaseConfig(10013);
  // Platform 13 replaces the default platform value, and the debug flag shows up as isDebugPackage
  // true.
  config.platform = 13;
  config.is_debug_package = true;
  // With scene ids configured on 10013, the full pull goes out as pull type 2 with those ids under
  // groupIDs, and the sign below uses 2 as its pull type.
  config.tab_biz_settings.scene_ids = {7, 9};
  config.tab_biz_settings.config_type = 3;
  config.tab_biz_settings.tab_sdk_version = "t1";
  config.tab_biz_settings.model_params = {{"m", "1"}};
  // This empty value is kept under extra_params, unlike the empty custom property that the full
  // pull above drops.
  config.tab_biz_settings.extra_params = {{"e", ""}};
  // A full pull of a system with configured scenes goes out as their scene pull.
  auto request =
      ZendraRequestFactory::CreateFullRequest(config, 0, {}, {}, [] { return Cached(); });
  // A context set after creation is what the encoded context member holds.
  request->SetContext("ctx-1");
  const std::string sign =
      Md5Hex(std::string("10013$app1$2$prod$1700000000$u1$") + kSalt + "secret");
  // The business settings appear twice: configType at the top, and systemBizParams.tabBizParams,
  // where model_params is named model_server_params and tab_sdk_version is named sdk_version; an
  // empty customProperties map is written as {}.
  const std::string expected = std::string("{\n") +
                               "\t\"appID\" : \"app1\",\n"
                               "\t\"configType\" : 3,\n"
                               "\t\"context\" : \"ctx-1\",\n"
                               "\t\"env\" : \"prod\",\n"
                               "\t\"pullParams\" : \n"
                               "\t{\n"
                               "\t\t\"customProperties\" : {},\n"
                               "\t\t\"groupIDs\" : \n"
                               "\t\t[\n"
                               "\t\t\t7,\n"
                               "\t\t\t9\n"
                               "\t\t],\n"
                               "\t\t\"isDebugPackage\" : true,\n"
                               "\t\t\"properties\" : \n"
                               "\t\t{\n"
                               "\t\t\t\"appVersion\" : \"2.0.1\",\n"
                               "\t\t\t\"bundleId\" : \"com.x\",\n"
                               "\t\t\t\"guid\" : \"u1\",\n"
                               "\t\t\t\"language\" : \"zh-CN\",\n"
                               "\t\t\t\"ondrix\" : \"dev-9\",\n"
                               "\t\t\t\"osVersion\" : \"10.0\",\n"
                               "\t\t\t\"platform\" : 13,\n"
                               "\t\t\t\"sdkVersion\" : \"0.1.19\"\n"
                               "\t\t}\n"
                               "\t},\n"
                               "\t\"pullType\" : 2,\n"
                               "\t\"sign\" : \"" +
                               sign +
                               "\",\n"
                               "\t\"systemBizParams\" : \n"
                               "\t{\n"
                               "\t\t\"tabBizParams\" : \n"
                               "\t\t{\n"
                               "\t\t\t\"extra_params\" : \n"
                               "\t\t\t{\n"
                               "\t\t\t\t\"e\" : \"\"\n"
                               "\t\t\t},\n"
                               "\t\t\t\"model_server_params\" : \n"
                               "\t\t\t{\n"
                               "\t\t\t\t\"m\" : \"1\"\n"
                               "\t\t\t},\n"
                               "\t\t\t\"sdk_version\" : \"t1\"\n"
                               "\t\t}\n"
                               "\t},\n"
                               "\t\"systemID\" : 10013,\n"
                               "\t\"target\" : 3,\n"
                               "\t\"taskChecksum\" : \"42\",\n"
                               "\t\"timestamp\" : 1700000000\n"
                               "}\n";
  EXPECT_EQ(Pinned(request.get(), config.app_key), expected);
}

TEST_F(ProtocolTest, BusinessSettingsEdgeCases) {
  // expected_groups holds the styled groupIDs array, or is empty when the member is absent;
  // has_config_type says whether configType is written at all.
  struct Case {
    int32_t system_id;
    std::vector<int64_t> configured;
    std::vector<int64_t> asked;
    int32_t config_type;
    int expected_type;
    std::string expected_groups;  // styled, empty when absent
    bool has_config_type;
  };
  const Case cases[] = {
      {10010, {7, 9}, {}, 1, 4, "", false},          // only 10013 reads the settings
      {10013, {}, {}, 0, 4, "", false},              // configType 0 is left out
      {10013, {}, {5}, 2, 2, "[\n\t5\n]\n", true},   // a scene pull keeps its scenes
      {10013, {7}, {5}, 2, 2, "[\n\t7\n]\n", true},  // configured scenes win
  };
  for (const auto& c : cases) {
    ZendraConfig config = BaseConfig(c.system_id);
    config.tab_biz_settings.scene_ids = c.configured;
    config.tab_biz_settings.config_type = c.config_type;
    std::shared_ptr<ZendraRequest> request;
    // With no asked scenes the case builds a full pull from source 4, otherwise a batch pull for
    // the asked scenes; neither gets a cached-entries callback.
    if (c.asked.empty()) {
      request = ZendraRequestFactory::CreateFullRequest(config, 4, {}, {}, {});
    } else {
      request = ZendraRequestFactory::CreateBatchRequest(config, c.asked, {}, {}, {});
    }
    Json::Value doc;
    ASSERT_TRUE(StringToJson(request->GetRequestJsonString(), &doc));
    SCOPED_TRACE(c.system_id);
    EXPECT_EQ(doc["pullType"].asInt(), c.expected_type);
    // An absent groupIDs is compared as the empty string, so an empty array and a missing member
    // are told apart.
    EXPECT_EQ(doc["pullParams"].isMember("groupIDs")
                  ? doc["pullParams"]["groupIDs"].toStyledString()
                  : "",
              c.expected_groups);
    EXPECT_EQ(doc.isMember("configType"), c.has_config_type);
    // systemBizParams is written for 10013 even when configType 0 leaves configType out.
    EXPECT_EQ(doc.isMember("systemBizParams"), c.system_id == 10013);
  }
}

TEST_F(ProtocolTest, SignatureDependsOnAppKeyAndSalt) {
  ZendraConfig config = BaseConfig(10010);
  auto request = ZendraRequestFactory::CreateFullRequest(config, 4, {}, {}, {});
  const PullRequest& pull = request->pull_request();
  const std::string a = GeneratePullSign(pull, kSalt, "key-a");
  // An MD5 hex digest: 32 lowercase hex digits.
  EXPECT_EQ(a.size(), 32U);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A change to either the app key or the salt, here a single letter, must change the sign.
  EXPECT_NE(a, GeneratePullSign(pull, kSalt, "key-b"));
  EXPECT_NE(a, GeneratePullSign(pull, "Zbcdefgh1", "key-a"));
  // The sign made at creation used the profile's salt and the config's app key.
  EXPECT_EQ(pull.sign, GeneratePullSign(pull, kSalt, "secret"));
}

TEST_F(ProtocolTest, IncompleteRequestsEncodeToNothing) {
  ZendraConfig config = BaseConfig(10010);
  // Without an app id the request encodes to an empty string rather than to a partial document.
  config.app_id.clear();
  auto request = ZendraRequestFactory::CreateFullRequest(config, 4, {}, {}, {});
  EXPECT_EQ(request->GetRequestJsonString(), "");
  PullRequest pull;
  pull.app_id = "a";
  pull.sign = "s";
  pull.timestamp = 1;
  std::string out;
  // A PullRequest left at pull type 0 is refused even with app id, sign and timestamp set.
  EXPECT_FALSE(EncodeZendraPullRequest(pull, &out));  // pull type 0
}

TEST_F(ProtocolTest, ReportIsOneStyledLineAndNeedsItems) {
  ZendraRequestForReport report;
  // An empty report has no items and encodes to an empty string.
  EXPECT_EQ(report.GetRequestJsonString(), "");
  ReportRequest& r = report.report_request();
  r.system_id = 10010;
  r.app_id = "app1";
  r.sign = "s";
  r.timestamp = 5;
  r.guid = "u";
  // One item holding config key, task id and update time, which are written as config_key, task_id
  // and update_time.
  r.items.push_back({"k", 7, 9});
  r.host_environment = 2;
  // The host environment is read back through the getter and is not part of the JSON below.
  EXPECT_EQ(report.GetHostEnvironment(), 2);
  // The report is the styled form with its newlines removed and its tabs kept, so it fits on one
  // line; event_type is 1, and an unset ondrix is written as an empty string.
  EXPECT_EQ(report.GetRequestJsonString(),
            "{\t\"app_id\" : \"app1\",\t\"event_type\" : 1,\t\"event_value\" : \t{\t\t"
            "\"config_update_infos\" : \t\t[\t\t\t{\t\t\t\t\"config_key\" : \"k\",\t\t\t\t"
            "\"task_id\" : 7,\t\t\t\t\"update_time\" : 9\t\t\t}\t\t]\t},\t\"guid\" : \"u\",\t"
            "\"ondrix\" : \"\",\t\"sign\" : \"s\",\t\"system_id\" : 10010,\t\"timestamp\" : 5}");
}

TEST(DecodeTest, ConfigRulesAndEdgeCases) {
  struct Case {
    const char* json;
    bool ok;
  };
  // An entry is refused when key is not a string, op is not an integer, an op 1 value is not a
  // string, or debugInfo, report, hitSubTaskID, bizContent, tab or expData has the wrong type;
  // null op, value, report and bizContent are accepted.
  const Case cases[] = {
      {R"({"key":"a","op":2,"value":5})", true},  // deletions do not read the value
      {R"({"key":"a","op":1,"value":5})", false},
      {R"({"key":"a","op":null,"value":null,"report":null,"bizContent":null})", true},
      {R"({"key":7})", false},
      {R"({"key":"a","op":"1"})", false},
      {R"({"key":"a","op":1.5})", false},
      {R"({"key":"a","debugInfo":[]})", false},
      {R"({"key":"a","report":{"hitSubTaskID":3}})", false},
      {R"({"key":"a","report":"x"})", false},
      {R"({"key":"a","bizContent":{"tab":{"expData":1}}})", false},
      {R"({"key":"a","bizContent":{"tab":5}})", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) {
    Json::Value json;
    ASSERT_TRUE(StringToJson(c.json, &json)) << c.json;
    Config config;
    EXPECT_EQ(DecodeZendraConfig(json, &config), c.ok) << c.json;
  }
}

TEST(DecodeTest, ResponseKeepsGoodEntriesInOrderAndDuplicates) {
  Json::Value json;
  // Of the four entries, the one with a numeric value and the bare string are dropped; both
  // entries keyed "a" are kept, in order, an upsert followed by a delete.
  ASSERT_TRUE(StringToJson(R"({
      "code": 9, "interval": 60, "msg": "m", "context": "c1", "isOverwrite": true,
      "bizData": {"b": 1},
      "configs": [
        {"key": "a", "op": 1, "value": "{\"config_value\":\"1\"}", "debugInfo": "d",
         "report": {"hitSubTaskID": "12"},
         "bizContent": {"tab": {"expData": "e", "conditionID": "c"}}},
        {"key": "bad", "op": 1, "value": 5},
        {"key": "a", "op": 2},
        "not an object"
      ]})",
                           &json));
  PullResponse response;
  // Dropping bad entries does not fail the decode as a whole.
  ASSERT_TRUE(DecodeZendraPullResponse(json, &response));
  ASSERT_EQ(response.configs.size(), 2U);
  EXPECT_EQ(response.configs[0].key, "a");
  EXPECT_EQ(response.configs[0].op, 1);
  EXPECT_EQ(response.configs[0].report.hit_sub_task_id, "12");
  EXPECT_EQ(response.configs[0].biz_content.tab.exp_data, "e");
  EXPECT_EQ(response.configs[0].biz_content.tab.condition_id, "c");
  EXPECT_EQ(response.configs[0].debug_info, "d");
  EXPECT_EQ(response.configs[1].key, "a");
  EXPECT_EQ(response.configs[1].op, 2);
  EXPECT_EQ(response.code, 0);      // the envelope's code counts, not this one
  EXPECT_EQ(response.interval, 0);  // not read
  EXPECT_EQ(response.msg, "m");
  EXPECT_EQ(response.context, "c1");
  EXPECT_TRUE(response.is_overwrite);
  // bizData is kept as its styled JSON text, not as an object.
  EXPECT_EQ(response.biz_data, "{\n\t\"b\" : 1\n}\n");
}

TEST(DecodeTest, ResponseMemberTypes) {
  struct Case {
    const char* json;
    bool ok;
    size_t configs;
    const char* context;
    bool overwrite;
  };
  // A configs member that is not an array, or a context or isOverwrite of the wrong type, is
  // skipped and its default kept; a msg of the wrong type, or a document that is not an object,
  // fails the whole decode.
  const Case cases[] = {
      {R"({"configs": {"key": "a"}})", true, 0, "", false},  // not an array: no entries
      {R"({"context": 5, "isOverwrite": "yes"})", true, 0, "", false},
      {R"({"msg": 1})", false, 0, "", false},
      {R"("text")", false, 0, "", false},
      {R"({})", true, 0, "", false},
  };
  for (const auto& c : cases) {
    Json::Value json;
    ASSERT_TRUE(StringToJson(c.json, &json));
    PullResponse response;
    EXPECT_EQ(DecodeZendraPullResponse(json, &response), c.ok) << c.json;
    // In these cases, failed ones included, configs stays empty and the other members keep their
    // defaults.
    EXPECT_EQ(response.configs.size(), c.configs) << c.json;
    EXPECT_EQ(response.context, c.context);
    EXPECT_EQ(response.is_overwrite, c.overwrite);
  }
}

TEST(DecodeTest, ValueDocument) {
  struct Case {
    const char* json;
    bool ok;
    int32_t type;
    const char* value;
    int32_t state;
  };
  // config_value_type defaults to 1 when absent and switch_state to 0; an integral double such as
  // 3.0 is accepted, but a string type, a non-string value, a switch_state beyond the int32 range
  // such as 1e20, or a non-object fails.
  const Case cases[] = {
      {R"({"config_value":"x"})", true, 1, "x", 0},
      {R"({"config_value_type":3.0,"config_value":"y","switch_state":1})", true, 3, "y", 1},
      {R"({"config_value_type":"3"})", false, 0, "", 0},
      {R"({"config_value":1})", false, 0, "", 0},
      {R"({"switch_state":1e20})", false, 0, "", 0},
      {R"([])", false, 0, "", 0},
  };
  for (const auto& c : cases) {
    Json::Value json;
    ASSERT_TRUE(StringToJson(c.json, &json));
    int32_t type = 0;
    int32_t state = 0;
    std::string value;
    ASSERT_EQ(DecodeZendraPortalConfig(json, &type, &value, &state), c.ok) << c.json;
    // Outputs are checked only when the decode succeeds.
    if (!c.ok) continue;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(state, c.state);
  }
}

// The codec the store adapter uses (the adapter's own test checks the text
// it writes); here, what a damaged or hand-edited record reads back as.
TEST(StoredConfigTest, ReadingBackIsLenientAboutMembersAndRefusesNonObjects) {
  Config config;
  config.key = "k";
  config.value = R"({"config_value":"v"})";
  config.op = 1;
  config.report.hit_sub_task_id = "12";
  config.biz_content.tab.condition_id = "c";
  Config back;
  // A round trip through the codec keeps key, value, op, report and bizContent; the unset exp_data
  // stays empty.
  ASSERT_TRUE(DecodeStoredConfig(EncodeStoredConfig(config), &back));
  EXPECT_EQ(back.key, "k");
  EXPECT_EQ(back.value, config.value);
  EXPECT_EQ(back.op, 1);
  EXPECT_EQ(back.report.hit_sub_task_id, "12");
  EXPECT_EQ(back.biz_content.tab.condition_id, "c");
  EXPECT_EQ(back.biz_content.tab.exp_data, "");

  Config odd;
  // A readable object with members of the wrong types is still accepted, the bad members falling
  // back to defaults: op 0 and an empty hit id.
  ASSERT_TRUE(DecodeStoredConfig(R"({"key":"k","op":"x","report":5,"bizContent":[1]})", &odd));
  EXPECT_EQ(odd.key, "k");
  EXPECT_EQ(odd.op, 0);
  EXPECT_EQ(odd.report.hit_sub_task_id, "");
  // Unparsable text, a non-object and an empty string are refused, each starting from a copy of
  // the filled config.
  for (const char* bad : {"not json", "[1]", ""}) {
    Config none = config;
    EXPECT_FALSE(DecodeStoredConfig(bad, &none)) << bad;
    EXPECT_EQ(none.key, "") << "a refused record reads as a default entry";
  }
}

}  // namespace
}  // namespace zendra
