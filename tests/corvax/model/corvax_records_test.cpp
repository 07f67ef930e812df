/*
 * Checks the plain record types and two mediators that have no real services behind them. It
 * covers the error factories, the text derived from app info, load-mode names and request keys,
 * the order of parameter validation, and how the file and download mediators act with a null
 * service or a recording stub. Each test builds its objects directly and reads back the derived
 * values, so the expected strings record the exact formats.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "corvax/core/mediator/corvax_download_mediator.h"
#include "corvax/core/mediator/corvax_file_mediator.h"
#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_error.h"
#include "corvax/core/model/corvax_load_mode.h"
#include "corvax/core/model/corvax_param.h"

namespace {

TEST(CorvaxError, FactoriesFillDomainCodeAndText) {
  auto byCode = CorvaxError::errorWithCode(1009, "Invalid res id");
  EXPECT_EQ(byCode->domain(), "CorvaxErrorDomain");
  EXPECT_EQ(byCode->code(), 1009);
  EXPECT_EQ(byCode->userInfo(), (CorvaxError::UserInfo{{"message", "Invalid res id"}}));
  // The text is stored only in userInfo under "message"; the localized description is expected to
  // stay empty.
  EXPECT_EQ(byCode->localizedDescription(), "");

  auto byDomain =
      CorvaxError::errorWithDomain("com.corvax.error.file", 4, {{"LocalizedDescription", "x"}});
  EXPECT_EQ(byDomain->domain(), "com.corvax.error.file");
  EXPECT_EQ(byDomain->code(), 4);
  // message() is expected to read the LocalizedDescription entry of userInfo, while
  // localizedDescription() still returns an empty string.
  EXPECT_EQ(byDomain->message(), "x");
  EXPECT_EQ(byDomain->localizedDescription(), "");
}

TEST(CorvaxAppInfo, DerivedTexts) {
  CorvaxAppInfo info;
  info.appId = "a1";
  info.env = "test";
  // target is never set, so the default target appears as "app" in all three texts.
  EXPECT_EQ(info.appDescription(), "appId=a1_target=app_env=test");
  EXPECT_EQ(info.storageId(), "a1_app_test");
  EXPECT_EQ(info.relativeDirectory(), "a1/app/test");
  // An out-of-range target value is expected to give "common" in the storage id instead of "app".
  info.target = static_cast<CorvaxTarget>(7);
  EXPECT_EQ(info.storageId(), "a1_common_test");
}

TEST(CorvaxLoadMode, NamesAndRequestKeys) {
  EXPECT_EQ(corvaxLoadModeName(CorvaxLoadMode::Preload), "Preload");
  // Values outside the enum, whether above or below it, both name as Lock.
  EXPECT_EQ(corvaxLoadModeName(static_cast<CorvaxLoadMode>(9)), "Lock");
  EXPECT_EQ(corvaxLoadModeName(static_cast<CorvaxLoadMode>(-1)), "Lock");
  EXPECT_EQ(corvaxRequestKey(CorvaxLoadMode::Task, "r", "t"), "Task_r_t");
  // Update ignores the second argument: its key is "load_res_" plus the resource id. Task joins
  // the mode name, the id and the second argument with underscores.
  EXPECT_EQ(corvaxRequestKey(CorvaxLoadMode::Update, "r", "t"), "load_res_r");
}

// File service stub that records the keepExisting flag and password it is handed, then reports
// success with a null error.
class NullFile : public ZOLTFileProtocol {
 public:
  CorvaxErrorPtr unzipFileAtPath(const std::string&, const std::string&, bool keepExisting,
                                 const std::string& password) override {
    sawKeepExisting = keepExisting;
    sawPassword = password;
    return nullptr;
  }
  bool sawKeepExisting = false;
  // Starts as "unset" so an empty password passed by the mediator can be told apart from no call
  // at all.
  std::string sawPassword = "unset";
};

TEST(CorvaxParam, ChecksStopAtFirstFailure) {
  CorvaxParam param;
  // Only the first failing check is reported, here appVersion, even though every field is empty.
  EXPECT_EQ(param.checkValid()->userInfo().at("message"), "外部配置错误：未设置appVersion");
  param.appVersion = "1.0";
  param.ondrix = "d";
  EXPECT_EQ(param.checkValid()->userInfo().at("message"), "外部配置错误：未设置deviceType");
  param.deviceType = "pc";
  param.systemVersion = "10";
  // With all four text fields set, validation reaches the injected dependencies and fails with
  // code 10002 on the missing KV storage factory.
  auto error = param.checkValid();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 10002);
  EXPECT_EQ(error->userInfo().at("message"), "外部配置错误：未注入ZOLTKVStorageFactoryProtocol");

  CorvaxDependProtocol depends;
  // A file service alone does not satisfy checkValidDepends; the KV storage factory is still
  // reported as missing.
  depends.file = std::make_shared<NullFile>();
  EXPECT_EQ(CorvaxParam::checkValidDepends(depends)->userInfo().at("message"),
            "外部配置错误：未注入ZOLTKVStorageFactoryProtocol");
}

TEST(CorvaxFileMediator, ForwardsWithKeepExistingOrFailsWithoutService) {
  auto error = CorvaxFileMediator(nullptr).unzipFileAtPath("a.zip", "d");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), "CorvaxUnzipErrorDomain");
  EXPECT_EQ(error->code(), -1);
  EXPECT_EQ(error->message(), "注入类未实现ZDFileProtocol必要方法");

  auto service = std::make_shared<NullFile>();
  // The two-argument call is expected to forward keepExisting as true and an empty password to the
  // service.
  EXPECT_EQ(CorvaxFileMediator(service).unzipFileAtPath("a.zip", "d"), nullptr);
  EXPECT_TRUE(service->sawKeepExisting);
  EXPECT_EQ(service->sawPassword, "");
}

TEST(CorvaxDownloadMediator, WithoutServiceCompletesOnceWithDownloaderError) {
  CorvaxDownloadMediator mediator(nullptr);
  // With no service the mediator is expected to report status 10.
  EXPECT_EQ(mediator.networkStatus(), 10);
  int calls = 0;
  int32_t status = 200;
  CorvaxErrorPtr error;
  auto handle =
      mediator.downloadWithUrl("http://127.0.0.1/x", "/nonexistent/x", ZOLTDownloadPriorityDefault,
                               nullptr, [&](int32_t s, CorvaxErrorPtr e) {
                                 ++calls;
                                 status = s;
                                 error = e;
                               });
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_NE(status, 200);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), "com.corvax.error.downloader");
  EXPECT_EQ(error->code(), 1006);
}

}  // namespace
