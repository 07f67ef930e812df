/*
 * Checks how the unzip mediator decides from the download URL and the item's noNeedUnZip flag.
 * With no service, the extension alone decides: .ZIP (upper case) and .7z unzip, .bin does not. A
 * noNeedUnZip of 1 refuses even a .zip. With a service, a service that answers no does not take
 * away a .zip item's unzip, and a service that answers yes adds an extension the mediator would
 * otherwise turn down.
 */
#include "corvax/core/mediator/corvax_auto_unzip_mediator.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Stub service that gives the same answer every time and counts its calls, so a test can tell
// whether the mediator asked it at all.
class FixedAnswer : public CorvaxAutoUnzipProtocol {
 public:
  explicit FixedAnswer(bool answer) : answer_(answer) {}
  bool shouldAutoUnzip(std::shared_ptr<CorvaxAppInfo>, std::shared_ptr<CorvaxConfigItem>) override {
    ++calls;
    return answer_;
  }
  int calls = 0;

 private:
  bool answer_;
};

// The default noNeedUnZip of 0 leaves the decision to the extension and the service.
std::shared_ptr<CorvaxConfigItem> itemWithUrl(const std::string& url, int32_t noNeedUnZip = 0) {
  auto item = std::make_shared<CorvaxConfigItem>();
  item->downloadUrl = url;
  item->noNeedUnZip = noNeedUnZip;
  return item;
}

TEST(CorvaxAutoUnzip, ExtensionAndServiceDecide) {
  auto app = std::make_shared<CorvaxAppInfo>();
  CorvaxAutoUnzipMediator none(nullptr);
  EXPECT_TRUE(none.shouldAutoUnzip(app, itemWithUrl("http://h/r.ZIP")));
  EXPECT_TRUE(none.shouldAutoUnzip(app, itemWithUrl("http://h/r.7z")));
  EXPECT_FALSE(none.shouldAutoUnzip(app, itemWithUrl("http://h/r.bin")));
  EXPECT_FALSE(none.shouldAutoUnzip(app, itemWithUrl("http://h/r.zip", 1)));

  auto refuses = std::make_shared<FixedAnswer>(false);
  EXPECT_TRUE(CorvaxAutoUnzipMediator(refuses).shouldAutoUnzip(app, itemWithUrl("http://h/r.zip")));
  auto adds = std::make_shared<FixedAnswer>(true);
  CorvaxAutoUnzipMediator adding(adds);
  EXPECT_TRUE(adding.shouldAutoUnzip(app, itemWithUrl("http://h/r.pak")));
  EXPECT_FALSE(adding.shouldAutoUnzip(app, itemWithUrl("http://h/r.pak", 1)));
  EXPECT_EQ(adds->calls, 1);  // noNeedUnZip decides before the service is asked
}

}  // namespace
