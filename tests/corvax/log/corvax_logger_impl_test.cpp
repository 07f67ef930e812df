/*
 * Tests for the logger implementation and its callers. The logger formats entries as "[Level] |
 * tags | function | line | message" without the file name. Tests cover its level filter, levels
 * with no name, empty messages, copies and the shared instance. The log mediator adds the hub tag
 * and throws when it has no logger; the logging macros drop lines when nothing is set up and
 * report the source and function. The last test checks how function signatures are shortened.
 */
#include "corvax/core/log/corvax_logger_impl.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_active_param.h"
#include "corvax/core/mediator/corvax_log_mediator.h"
#include "tests/corvax/support/corvax_log_capture.h"

namespace {

// The callback captures `this`, so the recorder must outlive every logger that still holds the
// callback.
struct Recorder {
  std::vector<std::pair<int32_t, std::string>> entries;
  CorvaxLoggerImpl::LevelLogCallback callback() {
    return [this](int32_t level, const std::string& entry) { entries.emplace_back(level, entry); };
  }
};

// The file name "f.cpp" is passed but never appears in an entry; the format leaves it out.
void logAt(CorvaxLoggerImpl& logger, int32_t level, const std::string& message = "M") {
  logger.log(static_cast<ZOLTLogLevel>(level), "[Corvax]", "f.cpp", "Cls::fn", 100, message);
}

TEST(CorvaxLoggerImpl, EntryFormat) {
  Recorder rec;
  CorvaxLoggerImpl logger;
  logger.SetLevelLogCallback(rec.callback());
  // Level 2 is labelled "[Info]" and level 4 "[Error❌]".
  logAt(logger, 2);
  logAt(logger, 4);
  ASSERT_EQ(rec.entries.size(), 2u);
  EXPECT_EQ(rec.entries[0].first, 2);
  EXPECT_EQ(rec.entries[0].second, "[Info] | [Corvax] | Cls::fn | 100 | M");
  EXPECT_EQ(rec.entries[1].second, "[Error❌] | [Corvax] | Cls::fn | 100 | M");
}

TEST(CorvaxLoggerImpl, LevelFilterAndUnnamedLevels) {
  Recorder rec;
  CorvaxLoggerImpl logger;
  logger.SetLevelLogCallback(rec.callback());
  // With the filter at Warn, level 2 is dropped and level 3 passes, so an entry passes when its
  // level is at or above the filter.
  logger.setLogLevel(ZOLTLogLevel::Warn);
  logAt(logger, 2);
  logAt(logger, 3);
  ASSERT_EQ(rec.entries.size(), 1u);
  EXPECT_EQ(rec.entries[0].second.rfind("[Warn] | ", 0), 0u);

  rec.entries.clear();
  // A filter of 6 is past every named level: 0 to 5 are dropped, while 6 and 42 pass with an empty
  // label, so each entry begins with " | ".
  logger.setLogLevel(static_cast<ZOLTLogLevel>(6));
  for (int level = 0; level <= 5; ++level) logAt(logger, level);
  EXPECT_TRUE(rec.entries.empty());
  logAt(logger, 6);
  logAt(logger, 42);
  ASSERT_EQ(rec.entries.size(), 2u);
  EXPECT_EQ(rec.entries[0].second, " | [Corvax] | Cls::fn | 100 | M");
  EXPECT_EQ(rec.entries[1].second.rfind(" | [Corvax]", 0), 0u);
}

TEST(CorvaxLoggerImpl, EmptyMessagesAndMissingCallbackAreDropped) {
  Recorder rec;
  CorvaxLoggerImpl logger;
  logger.SetLevelLogCallback(rec.callback());
  // An empty message is dropped even at level 5, and a null callback makes logging a no-op.
  logAt(logger, 5, "");
  EXPECT_TRUE(rec.entries.empty());
  logger.SetLevelLogCallback(nullptr);
  logAt(logger, 5);  // must not crash
  EXPECT_TRUE(rec.entries.empty());
}

TEST(CorvaxLoggerImpl, TagListIsJoinedWithoutSeparators) {
  Recorder rec;
  CorvaxLoggerImpl logger;
  logger.SetLevelLogCallback(rec.callback());
  // Tags in a list are joined with nothing between them, giving "[Corvax]X".
  logger.log(ZOLTLogLevel::Info, std::vector<std::string>{"[Corvax]", "X"}, "f", "fn", 1, "m");
  ASSERT_EQ(rec.entries.size(), 1u);
  EXPECT_EQ(rec.entries[0].second, "[Info] | [Corvax]X | fn | 1 | m");
}

TEST(CorvaxLoggerImpl, SharedInstanceResetsLevelAndCopiesKeepCallback) {
  CorvaxLoggerImpl::sharedInstance()->setLogLevel(ZOLTLogLevel::Error);
  auto shared = CorvaxLoggerImpl::sharedInstance();
  Recorder rec;
  CorvaxLoggerImpl original;
  original.SetLevelLogCallback(rec.callback());
  original.setLogLevel(ZOLTLogLevel::Warn);
  // The copy keeps the original's callback and its Warn filter, so level 2 is dropped and level 3
  // is recorded.
  CorvaxLoggerImpl copy(original);
  logAt(copy, 2);
  logAt(copy, 3);
  EXPECT_EQ(rec.entries.size(), 1u);
  // The shared instance was reset to Verbose by the second call.
  shared->SetLevelLogCallback(rec.callback());
  logAt(*shared, 0);
  EXPECT_EQ(rec.entries.size(), 2u);
  // The shared instance outlives this test, so its callback is cleared before `rec` goes out of
  // scope.
  shared->SetLevelLogCallback(nullptr);
}

TEST(CorvaxLogMediator, TagsLinesAndThrowsOnlyWithoutLogger) {
  auto logger = std::make_shared<CorvaxLoggerImpl>();
  Recorder rec;
  logger->SetLevelLogCallback(rec.callback());
  // The mediator adds the "[Corvax]" tag and drops empty messages. Without a logger, an empty
  // message still returns quietly, because the empty check comes first; any other message throws
  // `std::runtime_error` with the fixed text below.
  CorvaxLogMediator mediator(logger);
  mediator.log(ZOLTLogLevel::Info, "f", 7, "fn", "");
  mediator.log(ZOLTLogLevel::Info, "f", 7, "fn", "hello");
  ASSERT_EQ(rec.entries.size(), 1u);
  EXPECT_EQ(rec.entries[0].second, "[Info] | [Corvax] | fn | 7 | hello");

  CorvaxLogMediator empty(nullptr);
  EXPECT_NO_THROW(empty.log(ZOLTLogLevel::Info, "f", 1, "fn", ""));
  try {
    empty.log(ZOLTLogLevel::Info, "f", 1, "fn", "x");
    FAIL() << "expected a runtime error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "注入类未实现ZOLTLogProtocol必要方法");
  }
}

// Records only the file and function arguments, to show what the logging macros pass.
class SourceSpy : public ZOLTLogProtocol {
 public:
  void log(ZOLTLogLevel, const std::string&, const char* file, const char* function, int32_t,
           const std::string&) override {
    lastFile = file;
    lastFunction = function;
  }
  void setLogLevel(ZOLTLogLevel) override {}
  void flushLog() override {}
  std::string lastFile;
  std::string lastFunction;
};

struct Emitter {
  void emit() { CORVAX_LOG_INFO("from emitter"); }
};

TEST(CorvaxLog, HubLinesNameSourceAndMethodAndDropWithoutLogger) {
  // The macros must not throw at any stage of setup: no active parameters, no mediator center, or
  // no logger.
  CorvaxActiveParam::set(nullptr);
  EXPECT_NO_THROW(CORVAX_LOG_ERROR("no parameters"));
  auto param = std::make_shared<CorvaxParam>();
  CorvaxActiveParam::set(param);
  EXPECT_NO_THROW(CORVAX_LOG_ERROR("no mediator center"));
  param->initMediatorCenter();
  EXPECT_NO_THROW(CORVAX_LOG_ERROR("no logger injected"));

  auto spy = std::make_shared<SourceSpy>();
  param->depends.log = spy;
  // The mediator center is built again so the newly set logger reaches it.
  param->initMediatorCenter();
  Emitter().emit();
  // The file is reported as its path without the extension, and the function as its
  // namespace-qualified name. The active parameters are reset afterwards so later tests start
  // empty.
  EXPECT_EQ(spy->lastFile, "tests/corvax/log/corvax_logger_impl_test");
  EXPECT_EQ(spy->lastFunction, "{anonymous}::Emitter::emit");
  CorvaxActiveParam::set(nullptr);
}

TEST(CorvaxLog, ShortFunctionNames) {
  // Return types, parameter lists, trailing qualifiers and templated return types are all removed,
  // leaving "Class::method".
  EXPECT_EQ(corvaxShortFunctionName("void CorvaxLocalResManager::lockWithId(const string&)"),
            "CorvaxLocalResManager::lockWithId");
  EXPECT_EQ(corvaxShortFunctionName("CorvaxConfigItem::CorvaxConfigItem(const string&)"),
            "CorvaxConfigItem::CorvaxConfigItem");
  EXPECT_EQ(corvaxShortFunctionName("std::map<int, int> A::b() const"), "A::b");
}

}  // namespace
