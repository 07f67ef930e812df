/*
 * Unit tests for the C++ record types and the result-code names. They cover how ZendraData turns
 * its config_value text into bool, number and JSON-array values, and which exception each bad
 * input raises. They also pin the field defaults of ZendraData, ZendraConfig, ZendraBizContent and
 * NetworkResult, and check that every listed result code maps to a distinct name while other
 * numbers read as "unknown".
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "zendra/core/zendra_records.h"
#include "zendra/core/zendra_result_code.h"

namespace zendra {
namespace {

// Builds a record under the fixed key "k" so each case differs only in config_value.
ZendraData WithValue(const std::string& text) {
  ZendraData data("k");
  data.config_value = text;
  return data;
}

TEST(ZendraDataTest, BoolValueAcceptsOnlyTheFiveTrueSpellings) {
  // Matching is exact and case-sensitive: "YES" and "True" pass, but "Yes", "TRUE", the empty
  // string and "true " with a trailing space all fail.
  for (const char* text : {"1", "yes", "YES", "true", "True"}) {
    EXPECT_TRUE(WithValue(text).boolValue()) << text;
  }
  for (const char* text : {"Yes", "TRUE", "0", "", "true "}) {
    EXPECT_FALSE(WithValue(text).boolValue()) << text;
  }
}

TEST(ZendraDataTest, NumericConversionsFollowTheStandardErrors) {
  EXPECT_EQ(WithValue("42").intValue(), 42);
  // A leading number is taken and trailing text ignored, so "-7xyz" gives -7. Text with no leading
  // digits throws invalid_argument, and a value beyond the range of int throws out_of_range.
  EXPECT_EQ(WithValue("-7xyz").intValue(), -7);
  EXPECT_THROW(WithValue("abc").intValue(), std::invalid_argument);
  EXPECT_THROW(WithValue("99999999999").intValue(), std::out_of_range);
  EXPECT_DOUBLE_EQ(WithValue("2.5").doubleValue(), 2.5);
  EXPECT_FLOAT_EQ(WithValue("0.25").floatValue(), 0.25F);
  // Empty text throws rather than reading as zero, and "1e999" is too large for a float, so it
  // throws out_of_range instead of giving infinity.
  EXPECT_THROW(WithValue("").doubleValue(), std::invalid_argument);
  EXPECT_THROW(WithValue("1e999").floatValue(), std::out_of_range);
}

TEST(ZendraDataTest, ArrayValueOnlyForJsonArrays) {
  // Only text that parses as a JSON array yields elements, each readable as a JSON value. An
  // object, a bare word and truncated array text all give an empty vector rather than throwing.
  const auto elements = WithValue(R"([1, {"a": "b"}])").arrayValue();
  ASSERT_EQ(elements.size(), 2U);
  EXPECT_EQ(elements[0].asInt(), 1);
  EXPECT_EQ(elements[1]["a"].asString(), "b");
  EXPECT_TRUE(WithValue("{}").arrayValue().empty());
  EXPECT_TRUE(WithValue("x").arrayValue().empty());
  EXPECT_TRUE(WithValue("[1,").arrayValue().empty());
}

TEST(ZendraRecordsTest, DefaultsAreTheDocumentedOnes) {
  // These pin the constructor and member defaults, so changing any default in the record header
  // fails here.
  const ZendraData data("key");
  EXPECT_EQ(data.key, "key");
  EXPECT_EQ(data.config_value_type, 1);
  EXPECT_EQ(data.switch_state, 0);
  EXPECT_TRUE(data.config_value.empty() && data.debug_info.empty());
  EXPECT_EQ(data.report.hit_sub_task_id_name, "hitSubTaskID");

  const ZendraConfig config;
  EXPECT_EQ(config.system_id, 10001);
  EXPECT_EQ(config.update_interval, 14400);
  EXPECT_EQ(config.platform, -1);
  EXPECT_EQ(config.tab_biz_settings.config_type, 1);
  EXPECT_FALSE(config.is_debug_package);

  const ZendraBizContent biz;
  EXPECT_EQ(biz.tab_name, "tab");
  EXPECT_EQ(biz.tab.exp_data_name, "expData");
  EXPECT_EQ(biz.tab.condition_id_name, "conditionID");
  EXPECT_EQ(NetworkResult().error_code, 0);
}

TEST(ZendraResultCodeTest, EveryCodeHasItsOwnNameAndOtherNumbersAreUnknown) {
  const int32_t codes[] = {kZendraOk,
                           kZendraEnvironmentChanged,
                           kZendraUserChanged,
                           kZendraNotFound,
                           kZendraClientStopped,
                           kZendraNetworkFailure,
                           kZendraEmptyAnswer,
                           kZendraUndecodableAnswer,
                           kZendraStorageFailure,
                           kZendraKeyNotEncrypted};
  std::set<std::string> names;
  for (int32_t code : codes) {
    const std::string name = ZendraResultCodeName(code);
    // Each code needs a real name, and set insertion reports false on a repeat, so two codes
    // sharing one name fail the check.
    EXPECT_NE(name, "unknown") << code;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  EXPECT_STREQ(ZendraResultCodeName(kZendraUserChanged), "user changed");
  // Numbers that are not among the listed codes fall back to "unknown".
  for (int32_t other : {-1, 1, 101, 106, 203, 401}) {
    EXPECT_STREQ(ZendraResultCodeName(other), "unknown") << other;
  }
}

}  // namespace
}  // namespace zendra
