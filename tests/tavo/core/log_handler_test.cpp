// A store log handler that calls the store it hears from: its lines must
// reach it only once the store's lock is let go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

class LogHandlerTest : public StoreTest {
 protected:
  // Calls containsKey and count on `store` for each of its lines (not for
  // lines those calls log themselves).
  void callBackInto(const std::string& id) {
    Tavo::initializeTavo(dir_.path(), TavoLogDebug,
                         [this, id](TavoLogLevel, const char*, int, const char* function,
                                    const std::string& message) {
                           thread_local bool inside = false;
                           if (inside || message.find("[" + id + "]") == std::string::npos) return;
                           inside = true;
                           Tavo* store = Tavo::tavoWithID(id);
                           store->containsKey("k");
                           store->count();
                           lines_.push_back(std::string(function) + ": " + message);
                           inside = false;
                         });
  }

  // Runs `work` on a thread of its own; false if it did not end in time (a
  // thread waiting on its own lock never does).
  static bool endsInTime(std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([work, done] {
      work();
      done->set_value();
    }).detach();
    return ended.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  }

  bool heard(const std::string& text) const {
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Only the thread under test appends.
  std::vector<std::string> lines_;
};

TEST_F(LogHandlerTest, AHandlerThatCallsTheStoreDoesNotHangALoad) {
  const std::string id = uniqueID("reentrant_load");
  Tavo* tavo = Tavo::tavoWithID(id);
  ASSERT_TRUE(tavo->setString("v", "k"));
  tavo->clearMemoryCache();
  callBackInto(id);
  std::string value;
  ASSERT_TRUE(endsInTime([&] { tavo->getString("k", value); })) << "the load waited on itself";
  EXPECT_EQ(value, "v");
  EXPECT_TRUE(heard("loadFromFile: loading [" + id + "]"));
}

TEST_F(LogHandlerTest, AHandlerThatCallsTheStoreDoesNotHangAFailingWrite) {
  // A folder where the meta file belongs: every write fails and says so.
  const std::string id = uniqueID("reentrant_fail");
  std::filesystem::create_directories(metaPath(id));
  Tavo* tavo = Tavo::tavoWithID(id);
  callBackInto(id);
  bool stored = true;
  ASSERT_TRUE(endsInTime([&] { stored = tavo->setString("v", "k"); }))
      << "the failing write waited on itself";
  EXPECT_FALSE(stored);
  EXPECT_TRUE(heard("[" + id + "] has no usable meta file"));
}

// Lines are handed on in the order they were logged, also when held.
TEST_F(LogHandlerTest, HeldLinesKeepTheirOrder) {
  Tavo* tavo = open("order");
  ASSERT_TRUE(tavo->setString("v", "k"));
  tavo->clearMemoryCache();
  log_.clear();
  std::string value;
  ASSERT_TRUE(tavo->getString("k", value));
  const std::vector<std::string> lines = log_.lines();
  const std::string id = tavo->tavoID();
  size_t loading = lines.size();
  size_t loaded = lines.size();
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].find("loadFromFile: loading [" + id + "] with ") == 0 && loading == lines.size()) {
      loading = i;
    }
    if (lines[i].find("loadFromFile: loaded [" + id + "]") == 0) loaded = i;
  }
  ASSERT_LT(loading, lines.size());
  ASSERT_LT(loaded, lines.size());
  EXPECT_LT(loading, loaded);
}

}  // namespace
}  // namespace tavo_test
