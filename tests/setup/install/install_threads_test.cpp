/*
 * Runs the installer's worker functions inside the test process. The progress thread gets an
 * InstallThreadRecord whose post callback is replaced by a recorder, so each message, value and
 * moment can be checked against the expected curve. The file helpers work on temporary folders
 * while LogCapture collects their log lines. InstallFinishedEvent is shared by the whole process:
 * the first progress test asserts it is still unset, and the second sets it for good, so these two
 * tests depend on running in this order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "setup/app/finished_event.h"
#include "setup/app/install_procedure.h"
#include "setup/app/main_window.h"
#include "setup/app/progress_monitor.h"
#include "tests/setup/support/test_support.h"

namespace zuv::test {
namespace {

using Clock = std::chrono::steady_clock;

// What binary floating point makes of the curve: a few steps fall one short
// of 100 * k / 60, and the 61st step is 99, not 100.
const std::vector<int> kFakeSequence = {
    0,  1,  3,  5,  6,  8,  10, 11, 13, 15, 16, 18, 20, 21, 23, 25, 26, 28, 30, 31, 33,
    35, 36, 38, 40, 41, 43, 45, 46, 48, 50, 51, 53, 55, 56, 58, 60, 61, 63, 65, 66, 68,
    70, 71, 73, 75, 76, 78, 79, 81, 83, 84, 86, 88, 89, 91, 93, 94, 96, 98, 99};

// One call of the post callback, stamped when it was recorded so that gaps between posts can be
// measured.
struct Posted {
  std::uint32_t message;
  std::intptr_t param;
  Clock::time_point at;
};

class PostRecorder {
 public:
  // The lambda captures this, so the recorder must outlive every thread that can still post
  // through the record.
  void Attach(InstallThreadRecord* record) {
    record->post = [this](std::uint32_t message, std::intptr_t param) {
      // The lock is needed because the progress thread appends while the test thread reads through
      // posted().
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.push_back({message, param, Clock::now()});
    };
  }
  // Returns a copy taken under the lock, so the caller can read it while the worker goes on
  // appending.
  std::vector<Posted> posted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Posted> posted_;
};

// Collects the percentages from the progress lines in log order and skips every other line; for
// example "Current fake progress: 45%" gives 45, because stoi stops at the '%'.
std::vector<int> ProgressLines(const LogCapture& log) {
  std::vector<int> values;
  const std::string prefix = "Current fake progress: ";
  for (const std::string& line : log.lines()) {
    // rfind with position 0 can only match at the start, so this is a prefix test.
    if (line.rfind(prefix, 0) != 0) continue;
    EXPECT_EQ(line.back(), '%') << line;
    values.push_back(std::stoi(line.substr(prefix.size())));
  }
  return values;
}

TEST(ProgressThreadTest, ClimbsTo99AtThe61stStepThenPostsFullASecondLater) {
  // If the event were already set, the run below would be cut short to 100, as in the next test.
  ASSERT_FALSE(InstallFinishedEvent().IsSet());
  LogCapture log;
  PostRecorder recorder;
  InstallThreadRecord record;
  // This value shows up in the first log line, which is checked at the end of the test.
  record.thread_running = 1;
  recorder.Attach(&record);
  // Called on the test thread, so it returns only after the whole climb and the final post.
  ProgressThreadMain(&record);

  EXPECT_EQ(ProgressLines(log), kFakeSequence);
  std::vector<Posted> posted = recorder.posted();
  // 61 curve steps plus the closing 100 make 62 posts.
  ASSERT_EQ(posted.size(), kFakeSequence.size() + 1);
  for (size_t i = 0; i < kFakeSequence.size(); ++i) {
    EXPECT_EQ(posted[i].message, kProgressMessage);
    EXPECT_EQ(posted[i].param, kFakeSequence[i]) << "step " << i;
  }
  EXPECT_EQ(posted.back().message, kProgressMessage);
  EXPECT_EQ(posted.back().param, 100);
  // 100 ms after the last step, then the second before the final 100.
  EXPECT_GE(posted.back().at - posted[posted.size() - 2].at, std::chrono::milliseconds(1050));
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().front(), "Progress monitoring thread started, m_threadRunning: 1");
  EXPECT_EQ(log.lines().back(), "Progress monitoring thread ended");
}

TEST(ProgressThreadTest, FinishedEventCutsItShortWithFull) {
  LogCapture log;
  PostRecorder recorder;
  InstallThreadRecord record;
  recorder.Attach(&record);
  // Runs on its own thread so that the test can set the event partway through the climb.
  std::thread progress(ProgressThreadMain, &record);
  // Waiting for five posts makes sure the event arrives during the climb and not before the first
  // step.
  ASSERT_TRUE(WaitFor([&] { return recorder.posted().size() >= 5; }, std::chrono::seconds(30)));
  InstallFinishedEvent().Set();
  // Counted right after Set, which leaves the in-flight step and the closing 100 as the only posts
  // allowed to follow.
  size_t at_set = recorder.posted().size();
  progress.join();

  std::vector<Posted> posted = recorder.posted();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back().param, 100);
  // The step under way may still post its value; the next one posts 100.
  EXPECT_LE(posted.size(), at_set + 2);
  // Fewer posts than the full curve shows that the climb stopped early instead of finishing.
  EXPECT_LT(posted.size(), kFakeSequence.size());
  for (size_t i = 0; i + 1 < posted.size(); ++i) EXPECT_EQ(posted[i].param, kFakeSequence[i]);
  EXPECT_EQ(log.lines().back(), "Progress monitoring thread ended");
  // Once set the event stays set.
  EXPECT_TRUE(InstallFinishedEvent().IsSet());
}

// The old content is longer than the new, so reading back "new" shows that the target is truncated
// as well as replaced.
TEST(InstallFilesTest, CopyReplacesAndReportsMissingSources) {
  TempDir dir;
  WriteFile(dir / "from/ondrix.dll", "new");
  WriteFile(dir / "to/ondrix.dll", "old content that is longer");
  LogCapture log;
  EXPECT_TRUE(CopyInstallFile("ondrix.dll", dir / "from", dir / "to"));
  EXPECT_EQ(ReadFile(dir / "to/ondrix.dll"), "new");
  EXPECT_FALSE(CopyInstallFile("Updora.dll", dir / "from", dir / "to"));
  EXPECT_FALSE(Exists(dir / "to/Updora.dll"));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"ondrix.dll copied successfully.",
                                                   "Failed to copy Updora.dll."}));
}

TEST(InstallFilesTest, DeleteAllFilesInDirectoryRemovesTheWholeTree) {
  TempDir dir;
  std::string staging = dir / ".ZuvSetupTemp";
  WriteFile(staging + "/main.xml", "<Window/>");
  WriteFile(staging + "/skin/a/b.png", "png");
  WriteFile(staging + "/.hidden", "x");
  WriteFile(dir / "beside.txt", "stays");
  // A link inside goes, what it points to stays.
  WriteFile(dir / "elsewhere/keep.txt", "stays");
  // This link sits inside the staging folder, so deleting must remove the link without following
  // it.
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (staging + "/link").c_str()), 0);
  LogCapture log;
  DeleteAllFilesInDirectory(staging);
  EXPECT_FALSE(Exists(staging));
  EXPECT_TRUE(Exists(dir / "beside.txt"));
  EXPECT_TRUE(Exists(dir / "elsewhere/keep.txt"));
  std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "DeleteAllFilesInDirectory: " + staging);
  EXPECT_EQ(lines[1], "DeleteAllFilesInDirectory searchPath: " + staging + "/*");
  EXPECT_EQ(lines.back(), "DeleteAllFilesInDirectory end");
  // One pass per folder: the staging folder, skin and skin/a.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DeleteAllFilesInDirectory end"), 3);
}

// This time the staging path itself is the link: only the link is removed, the target tree is left
// alone, and a separate log line reports it.
TEST(InstallFilesTest, DeleteAllFilesInDirectoryRemovesALinkNotWhatItPointsTo) {
  TempDir dir;
  std::string staging = dir / ".ZuvSetupTemp";
  WriteFile(dir / "victim/keep.txt", "stays");
  WriteFile(dir / "victim/sub/deep.txt", "stays");
  ASSERT_EQ(symlink((dir / "victim").c_str(), staging.c_str()), 0);
  LogCapture log;
  DeleteAllFilesInDirectory(staging);
  EXPECT_FALSE(Exists(staging));
  EXPECT_EQ(ReadFile(dir / "victim/keep.txt"), "stays");
  EXPECT_EQ(ReadFile(dir / "victim/sub/deep.txt"), "stays");
  EXPECT_TRUE(log.Has("DeleteAllFilesInDirectory removed the link: " + staging));
}

}  // namespace
}  // namespace zuv::test
