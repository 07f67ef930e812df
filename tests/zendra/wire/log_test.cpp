/*
 * Checks the log layer: FormatLogLine builds each line, a LogImpl filters by level and hands the
 * line to up to three sinks, and the ZD_LOG_* macros write through whatever log SetCurrentLog
 * installed. Tests that install a log clear it again with SetCurrentLog(nullptr), so that later
 * tests do not write into a capture that has gone away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "zendra/core/log_impl.h"
#include "zendra/core/zendra_log.h"

namespace zendra {
namespace {

// Collects, in order, what each of the three sinks receives.
struct Captured {
  std::vector<std::string> lines;
  std::vector<std::pair<int32_t, std::string>> level_lines;
  std::vector<std::string> raw;
};

// The sinks write through the raw pointer, so out must outlive every log call; the raw sink joins
// its five fields with '|' so a test can search one string.
std::shared_ptr<LogImpl> CapturingLog(Captured* out, int32_t level) {
  auto log = std::make_shared<LogImpl>();
  log->SetLogLevel(level);
  log->SetLogSink([out](const std::string& line) { out->lines.push_back(line); });
  log->SetLevelLogSink(
      [out](int32_t lvl, const std::string& line) { out->level_lines.emplace_back(lvl, line); });
  log->SetRawLogSink([out](int32_t lvl, const std::string& file, int32_t line,
                           const std::string& op, const std::string& message) {
    out->raw.push_back(std::to_string(lvl) + "|" + file + "|" + std::to_string(line) + "|" + op +
                       "|" + message);
  });
  return log;
}

TEST(LogLineTest, FormatMatchesTheDocumentedLayout) {
  // 2024-05-06 13:02:03 UTC, an afternoon hour to exercise %I and %p.
  const std::string line = FormatLogLine(kLogInfo, 4242, 1715000523, "/src/zendra/core/foo.cpp", 17,
                                         "Init", "[Zendra]->hello");
  // The arguments are level, thread id, seconds since the epoch, source path, line, operation and
  // message; only the file's base name is kept, and the hour is shown on a 12-hour clock with AM
  // or PM.
  EXPECT_EQ(line, "[INFO] tid:4242 2024-05-06 01:02:03 PM foo.cpp(17)::Init [Zendra]->hello\n");
  // A backslash path is also cut to its base name, and epoch 0 shows hour zero as 12 AM.
  EXPECT_EQ(FormatLogLine(kLogError, 1, 0, "C:\\x\\y.cpp", 1, "Op", "m"),
            "[ERROR] tid:1 1970-01-01 12:00:00 AM y.cpp(1)::Op m\n");
}

TEST(LogLineTest, LevelFilterAndAllThreeSinks) {
  Captured got;
  auto log = CapturingLog(&got, kLogWarn);
  SetCurrentLog(log);
  // INFO is below the WARN threshold, so none of the three sinks sees it.
  ZD_LOG_INFO("Quiet", "dropped %d", 1);
  EXPECT_TRUE(got.lines.empty() && got.level_lines.empty() && got.raw.empty());

  ZD_LOG_WARN("Loud", "value=%s n=%d", "x", 5);
  ASSERT_EQ(got.lines.size(), 1U);
  ASSERT_EQ(got.level_lines.size(), 1U);
  ASSERT_EQ(got.raw.size(), 1U);
  // The macro adds the "[Zendra]->" prefix and fills in the printf-style arguments, while the file
  // name and operation come from the call site.
  const std::regex shape(
      R"(\[WARN\] tid:\d+ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d (AM|PM) log_test\.cpp\(\d+\)::Loud )"
      R"(\[Zendra\]->value=x n=5\n)");
  EXPECT_TRUE(std::regex_match(got.lines[0], shape)) << got.lines[0];
  EXPECT_EQ(got.level_lines[0].first, kLogWarn);
  EXPECT_EQ(got.level_lines[0].second, got.lines[0]);
  // 3 is the number kLogWarn arrives as at the raw sink.
  EXPECT_NE(got.raw[0].find("3|log_test.cpp|"), std::string::npos);
  EXPECT_NE(got.raw[0].find("|Loud|[Zendra]->value=x n=5"), std::string::npos);
  SetCurrentLog(nullptr);
}

TEST(LogLineTest, OnlyLevelSinkSetStillGetsTheLine) {
  std::vector<std::string> lines;
  auto log = std::make_shared<LogImpl>();
  log->SetLevelLogSink([&lines](int32_t, const std::string& line) { lines.push_back(line); });
  // Direct Log and RawLog calls have no matching sink here; the count of one below shows that
  // neither reached the level sink.
  log->Log("ignored");
  log->RawLog(0, "f", 1, "o", "m");
  SetCurrentLog(log);
  // A fresh LogImpl with no level set lets DEBUG through.
  ZD_LOG_DEBUG("Only", "level sink");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("[DEBUG] tid:"), std::string::npos);
  SetCurrentLog(nullptr);
}

TEST(LogLineTest, ReleasedLogMeansSilenceAndLongMessagesSurvive) {
  Captured got;
  auto log = CapturingLog(&got, kLogTrace);
  SetCurrentLog(log);
  const std::string big(5000, 'z');
  ZD_LOG_TRACE("Big", "%s", big.c_str());
  ASSERT_EQ(got.lines.size(), 1U);
  // A 5000-character message reaches the sink whole, followed by its newline.
  EXPECT_NE(got.lines[0].find(big + "\n"), std::string::npos);
  // SetCurrentLog does not keep the log alive: once the test drops its only reference,
  // GetCurrentLog returns null and later macros are silent.
  log.reset();
  EXPECT_EQ(GetCurrentLog(), nullptr);
  ZD_LOG_ERROR("Gone", "nobody hears %d", 1);  // must not crash
  EXPECT_EQ(got.lines.size(), 1U);
}

TEST(LogLineTest, ThrowingSinkDoesNotReachTheCaller) {
  auto log = std::make_shared<LogImpl>();
  log->SetLogSink([](const std::string&) { throw std::runtime_error("sink failed"); });
  SetCurrentLog(log);
  // The exception thrown inside the sink must be stopped within the log call.
  EXPECT_NO_THROW(ZD_LOG_INFO("Throw", "x"));
  SetCurrentLog(nullptr);
}

TEST(LogLineTest, ConcurrentLoggingAndSinkSwaps) {
  std::atomic<int> count{0};
  auto log = std::make_shared<LogImpl>();
  SetCurrentLog(log);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&count] {
      for (int i = 0; i < 500; ++i) ZD_LOG_INFO("Many", "i=%d", i);
      count++;
    });
  }
  // The main thread swaps the sink between a no-op and null while four threads each log 500 lines;
  // the test passes if nothing crashes and all four threads finish.
  for (int i = 0; i < 200; ++i) {
    log->SetLogSink([](const std::string&) {});
    log->SetLogSink(nullptr);
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(count.load(), 4);
  SetCurrentLog(nullptr);
}

}  // namespace
}  // namespace zendra
