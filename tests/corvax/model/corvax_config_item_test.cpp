/*
 * Tests for how a config item reads and writes JSON and what its helpers derive. Integer fields
 * take only integral numbers: values past 32 bits wrap, while `downloadOrder` instead rejects
 * them. Wrong types, bad text and bad `sub_files` elements leave defaults without stopping the
 * parse. A full item survives a round trip through its JSON form. Identity, description and path
 * helpers are checked against a home directory.
 */
#include "corvax/core/model/corvax_config_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvax/core/model/corvax_sub_res_model.h"
#include "tests/corvax/support/corvax_log_capture.h"

namespace {

struct IntCase {
  const char* json;
  int32_t expected;
};

TEST(CorvaxConfigItemJson, IntegerRuleTakesOnlyIntegralNumbers) {
  // Only integral numbers are taken, and 7.0 counts. Other values past 32 bits keep their low 32
  // bits: 2^32+1 = 4294967297 gives 1, and 2^32-1 gives -1. Strings, booleans, null and arrays
  // leave 0.
  const IntCase cases[] = {
      {R"({"version": 7})", 7},
      {R"({"version": "7"})", 0},
      {R"({"version": 7.0})", 7},
      {R"({"version": 7.5})", 0},
      {R"({"version": 4294967295})", -1},
      {R"({"version": 2147483648})", INT32_MIN},
      {R"({"version": -2147483648})", INT32_MIN},
      {R"({"version": 4294967297})", 1},
      {R"({"version": -4294967297})", -1},
      {R"({"version": 18446744073709551615})", -1},
      {R"({"version": true})", 0},
      {R"({"version": null})", 0},
      {R"({"version": [1]})", 0},
  };
  for (const auto& c : cases) {
    CorvaxConfigItem item(c.json);
    EXPECT_EQ(item.version, c.expected) << c.json;
  }
}

TEST(CorvaxConfigItemJson, DownloadOrderNeedsSigned32BitRange) {
  // Unlike `version`, a value outside the signed 32-bit range leaves `downloadOrder` at 0 rather
  // than wrapping.
  EXPECT_EQ(CorvaxConfigItem(R"({"downloadOrder": -3})").downloadOrder, -3);
  EXPECT_EQ(CorvaxConfigItem(R"({"downloadOrder": 4294967295})").downloadOrder, 0);
  EXPECT_EQ(CorvaxConfigItem(R"({"downloadOrder": 2.0})").downloadOrder, 2);
}

TEST(CorvaxConfigItemJson, WrongTypesLeaveDefaults) {
  // A field with the wrong JSON type keeps its default, with no conversion from text or booleans.
  CorvaxConfigItem item(R"({"id": 5, "md5": ["x"], "close": "1", "size": false})");
  EXPECT_EQ(item.id, "");
  EXPECT_EQ(item.md5, "");
  EXPECT_EQ(item.close, 0);
  EXPECT_EQ(item.size, 0);
}

TEST(CorvaxConfigItemJson, InnerMd5KeepsOnlyStringMembers) {
  // Non-text members are dropped one by one, and a non-object `innerMd5` leaves the map empty.
  CorvaxConfigItem item(R"({"innerMd5": {"a/b.txt": "abc", "c.txt": 12}})");
  ASSERT_EQ(item.innerMd5.size(), 1u);
  EXPECT_EQ(item.innerMd5.at("a/b.txt"), "abc");

  CorvaxConfigItem notObject(R"({"innerMd5": "x"})");
  EXPECT_TRUE(notObject.innerMd5.empty());
}

TEST(CorvaxConfigItemJson, SubFilesDecideBigResource) {
  // An empty `sub_files` list is not a big resource. A number element is kept as text, so 2
  // becomes "2".
  EXPECT_FALSE(CorvaxConfigItem(R"({"sub_files": []})").isBigRes());
  CorvaxConfigItem big(R"({"sub_files": ["one.bin", 2]})");
  EXPECT_TRUE(big.isBigRes());
  ASSERT_EQ(big.sub_files.size(), 2u);
  EXPECT_EQ(big.sub_files[1], "2");
}

// An element without text is skipped alone; the fields after it still count.
TEST(CorvaxConfigItemJson, ASubFilesElementWithoutTextIsSkippedAndLaterFieldsAreRead) {
  CorvaxLogCapture capture;
  // The object, the array and the null are each skipped with their own log line, three in all, and
  // parsing goes on to the later fields without a serialization error.
  CorvaxConfigItem item(
      R"({"id": "r", "md5": "m", "sub_files": ["a.bin", {"x": 1}, [2], null, "b.bin"],)"
      R"( "forceUpdate": 1, "noNeedUnZip": 1, "cdnId": "c"})");
  EXPECT_EQ(item.id, "r");
  EXPECT_EQ(item.sub_files, (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(item.forceUpdate, 1);
  EXPECT_EQ(item.noNeedUnZip, 1);
  EXPECT_EQ(item.cdnId, "c");
  int skipped = 0;
  for (const auto& entry : capture.entries()) {
    if (entry.find("Skipped a sub_files element that is not text in item r") != std::string::npos) {
      ++skipped;
    }
  }
  EXPECT_EQ(skipped, 3);
  EXPECT_FALSE(capture.contains("Error serializing JSON object: "));
}

TEST(CorvaxConfigItemJson, UnparsableTextKeepsDefaults) {
  // The hub's logger hears of it; standard error, which a host without a
  // logger must find silent, does not.
  CorvaxLogCapture capture;
  // Standard error is captured to prove the parse failure is reported only through the hub's
  // logger.
  testing::internal::CaptureStderr();
  CorvaxConfigItem item("{not json");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(capture.contains("Failed to parse JSON: "));
  EXPECT_FALSE(item.isVaild());
  // A failed parse leaves the item invalid, and its identifier falls back to the "unknow_unknow"
  // pair.
  EXPECT_EQ(item.identifier(), "unknow_unknow");
  // Valid JSON that is not an object also leaves the defaults.
  EXPECT_EQ(CorvaxConfigItem("[1,2]").id, "");
}

TEST(CorvaxConfigItemJson, FullItemRoundTrips) {
  CorvaxConfigItem item;
  item.id = "res";
  item.taskId = "t9";
  item.version = -4;
  item.resVer = 12;
  item.size = 1000;
  item.md5 = "0123456789abcdef0123456789abcdef";
  item.innerMd5 = {{"a/b.txt", "m1"}, {"c", "m2"}};
  item.downloadUrl = "https://example.test/r.zip";
  item.compOrigFileDownUrl = "https://example.test/r.bin";
  item.compressSize = "77";
  item.autoDownload = 1;
  item.close = 1;
  item.forbidMobileNetAutoDownload = 1;
  item.app_min_ver = "1.0";
  item.app_max_ver = "2.0";
  item.relativeLocalPath = "/res/5";
  item.sourceRelativeLocalPath = "/res/5.zip";
  item.fileExtra = "{\"k\": 1}";
  item.isEncrypted = 1;
  item.secretKey = "key";
  item.secretMd5 = "smd5";
  item.sub_files = {"x.bin", "y.bin"};
  item.forceUpdate = 1;
  item.noNeedUnZip = 1;
  item.downloadOrder = 3;
  item.timestamp = "2026";
  item.cdnId = "cdn";
  item.isUnzippedBuiltInSourceText = "1";
  item.isPresetResourceText = "0";

  // Serializing the parsed copy must give exactly the same text, so every field written is also
  // read back.
  const std::string json = item.toJsonString();
  CorvaxConfigItem back(json);
  EXPECT_EQ(back.toJsonString(), json);
  EXPECT_EQ(back.id, item.id);
  EXPECT_EQ(back.taskId, item.taskId);
  EXPECT_EQ(back.version, item.version);
  EXPECT_EQ(back.resVer, item.resVer);
  EXPECT_EQ(back.innerMd5, item.innerMd5);
  EXPECT_EQ(back.sub_files, item.sub_files);
  EXPECT_EQ(back.secretKey, "key");
  EXPECT_EQ(back.secretMd5, "smd5");
  EXPECT_EQ(back.downloadOrder, 3);
  EXPECT_EQ(back.isUnzippedBuiltInSourceText, "1");
  EXPECT_EQ(back.relativeLocalPath, "/res/5");
  // Not part of the JSON form.
  EXPECT_EQ(json.find("resType"), std::string::npos);
}

TEST(CorvaxConfigItem, IdentityAndPaths) {
  // Without an md5 the identifier is the fallback. Once set, it is "id_version", here "r_3".
  CorvaxConfigItem item(R"({"id": "r", "version": 3, "downloadUrl": "u"})");
  EXPECT_EQ(item.identifier(), "unknow_unknow");  // no md5
  item.md5 = "m";
  EXPECT_EQ(item.identifier(), "r_3");
  item.taskId = "t";
  EXPECT_EQ(item.description(), "id=r_version=3_taskId=t");

  item.homeDirectory = "/home/hub";
  // With only a home directory, the local path is empty. Setting it from "/home/hub/r/3" strips
  // the home prefix to "/r/3", and `getLocalPath` joins them back.
  EXPECT_EQ(item.getLocalPath(), "");
  item.setRelativeLocalPathWithFullPath("/home/hub/r/3");
  EXPECT_EQ(item.relativeLocalPath, "/r/3");
  EXPECT_EQ(item.getLocalPath(), "/home/hub/r/3");
  item.setSourceRelativeLocalPathWithFullPath("/home/hub/r/3.zip");
  EXPECT_EQ(item.getSourceLocalPath(), "/home/hub/r/3.zip");
  EXPECT_EQ(item.CorvaxModel::description(), "id=r, version=3, path=/home/hub/r/3");

  item.sub_files = {"a.bin"};
  // A sub-resource's path is the item's local path plus "/" and its name. A name not in
  // `sub_files` gives nullptr, and so does the base model's version of this lookup.
  auto sub = item.subResModelWithName("a.bin");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->getLocalPath(), "/home/hub/r/3/a.bin");
  EXPECT_EQ(item.subResModelWithName("b.bin"), nullptr);
  EXPECT_EQ(static_cast<const CorvaxModel&>(item).CorvaxModel::subResModelWithName("a.bin"),
            nullptr);
}

}  // namespace
