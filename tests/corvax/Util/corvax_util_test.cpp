/*
 * Exercises CorvaxUtil's helpers: MD5 digests of strings and files, and digest checks for files
 * named inside a folder. It also covers version comparison against one version or a min/max range,
 * string splitting, joining, replacing and parsing, resource-id validation and file queries.
 * Several cases read the log through CorvaxLogCapture to match exact warning text. A death-test
 * child exits while another thread keeps hashing, to show that digests stay correct or come back
 * empty during process exit.
 */
#include "corvax/core/Util/corvax_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/transfer_runtime.h"
#include "tests/corvax/support/corvax_log_capture.h"
#include "tests/corvax/support/test_dir.h"

namespace {

TEST(CorvaxUtilDigest, KnownDigests) {
  EXPECT_EQ(CorvaxUtil::md5String(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(CorvaxUtil::md5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
  TestDir dir("digest");
  // Larger than one read, so the chunked path is exercised.
  std::string big(3 * 1024 * 1024 + 17, 'x');
  TestDir::write(dir.file("big"), big);
  EXPECT_EQ(CorvaxUtil::md5File(dir.file("big")), CorvaxUtil::md5String(big));
  // A missing file yields an empty string rather than a digest.
  EXPECT_EQ(CorvaxUtil::md5File(dir.file("missing")), "");
}

TEST(CorvaxUtilDigest, CheckMd5ForFile) {
  CorvaxLogCapture capture;
  TestDir dir("md5check");
  TestDir::write(dir.file("a.txt"), "abc");
  const std::string good = "900150983cd24fb0d6963f7d28e17f72";
  EXPECT_TRUE(CorvaxUtil::checkMD5ForFile(dir.file("a.txt"), good));
  // The comparison is case-sensitive: the same digest in upper case fails.
  EXPECT_FALSE(CorvaxUtil::checkMD5ForFile(dir.file("a.txt"), "900150983CD24FB0D6963F7D28E17F72"));
  // The failure entry runs path, expected digest and actual digest together, with no separators
  // between the labels.
  EXPECT_TRUE(capture.contains("File md5 verification failed:" + dir.file("a.txt") +
                               "expected md5:900150983CD24FB0D6963F7D28E17F72file md5:" + good));
  // An empty path or an empty expected digest fails.
  EXPECT_FALSE(CorvaxUtil::checkMD5ForFile("", good));
  EXPECT_FALSE(CorvaxUtil::checkMD5ForFile(dir.file("a.txt"), ""));
  // By-products pass without being read; missing files and directories fail quietly.
  EXPECT_TRUE(CorvaxUtil::checkMD5ForFile(dir.file("__MACOSX/none"), "x"));
  EXPECT_TRUE(CorvaxUtil::checkMD5ForFile(dir.file("x/.DS_Store"), "x"));
  // Comparing entry counts shows that the missing file and the directory fail without writing to
  // the log.
  const size_t before = capture.entries().size();
  EXPECT_FALSE(CorvaxUtil::checkMD5ForFile(dir.file("missing"), good));
  EXPECT_FALSE(CorvaxUtil::checkMD5ForFile(dir.path(), good));
  EXPECT_EQ(capture.entries().size(), before);
}

// Work queues are still hashing when a host exits; the exit must stay clean.
// Once exit has begun a digest is refused (empty), never wrong.
TEST(CorvaxUtilDigest, HashingGoesOnSafelyWhileTheProcessExits) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // A digest caught half-way by exit leaves its context to the process's end
  // (freeing it after OpenSSL's clean-up would be unsafe): the leak check at
  // exit is off for the child that exits on purpose with hashing in flight.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(),
           1);
  EXPECT_EXIT(
      {
        static std::atomic<bool> hashing{false};
        std::thread([] {
          for (;;) {
            const std::string digest = CorvaxUtil::md5String("abc");
            // The worker aborts, which fails the exit-code check, if a digest is ever wrong, or
            // comes back empty before exit has begun.
            if (!digest.empty() && digest != "900150983cd24fb0d6963f7d28e17f72") std::abort();
            if (digest.empty() && !platform::CryptoUse::exiting()) std::abort();
            hashing = true;
          }
        }).detach();
        while (!hashing) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CorvaxUtilDigest, InnerMd5ForFolder) {
  TestDir dir("inner");
  TestDir::write(dir.file("a/b.txt"), "abc");
  TestDir::write(dir.file("c.txt"), "");
  // An empty expectation map passes, while one missing listed file fails the whole check.
  EXPECT_TRUE(CorvaxUtil::checkInnerMD5ForFolder(dir.path(), {}));
  EXPECT_TRUE(CorvaxUtil::checkInnerMD5ForFolder(dir.path(),
                                                 {{"a/b.txt", "900150983cd24fb0d6963f7d28e17f72"},
                                                  {"c.txt", "d41d8cd98f00b204e9800998ecf8427e"}}));
  EXPECT_FALSE(CorvaxUtil::checkInnerMD5ForFolder(
      dir.path(), {{"a/b.txt", "900150983cd24fb0d6963f7d28e17f72"}, {"gone.txt", "x"}}));
}

// Inner digests name files inside the folder by the unpacker's rules; only
// regular files are read, never through a link, and never past their size.
TEST(CorvaxUtilDigest, InnerNamesStayInTheirFolderAndReadOnlyRegularFiles) {
  TestDir dir("inner_names");
  const std::string folder = dir.file("folder");
  TestDir::write(folder + "/a.txt", "abc");
  TestDir::write(dir.file("outside/a.txt"), "abc");
  TestDir::write(dir.file("secret.txt"), "abc");
  std::filesystem::create_symlink(dir.file("secret.txt"), folder + "/link.txt");
  std::filesystem::create_symlink(dir.file("outside"), folder + "/linkdir");
  const std::string abc = "900150983cd24fb0d6963f7d28e17f72";
  std::string climb;
  // Twenty "../" steps climb to the root from any folder up to twenty levels deep, so the case
  // built from it reaches secret.txt by a relative route through the root.
  for (int i = 0; i < 20; ++i) climb += "../";
  struct Case {
    std::string name;
    bool ok;
  };
  // Only names that stay inside the folder and reach a regular file pass, and "./a.txt" resolves
  // to a.txt. The file link and the path through a linked directory fail even though both reach a
  // file holding "abc".
  const Case cases[] = {
      {"a.txt", true},
      {"./a.txt", true},
      {"../secret.txt", false},
      {"..\\secret.txt", false},
      {climb + dir.file("secret.txt").substr(1), false},
      {dir.file("secret.txt"), false},
      {"link.txt", false},
      {"linkdir/a.txt", false},
      {std::string("\0a.txt", 6), false},
      {"", false},
      {".", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CorvaxUtil::checkInnerMD5ForFolder(folder, {{c.name, abc}}), c.ok) << c.name;
  }
  std::string path;
  // innerFilePath makes the same refusal and leaves its output string empty.
  EXPECT_FALSE(CorvaxUtil::innerFilePath(folder, "../secret.txt", &path));
  EXPECT_TRUE(path.empty()) << "nothing is handed out for a refused name";
  // A device or a FIFO is no file to digest: refused at once, never read.
  EXPECT_EQ(CorvaxUtil::md5File("/dev/zero"), "");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(CorvaxUtil::md5File(dir.file("fifo")), "");
  EXPECT_FALSE(CorvaxUtil::checkMD5ForFile(dir.file("fifo"), abc));
  // md5File refuses a symlink itself, not only inside checkInnerMD5ForFolder.
  EXPECT_EQ(CorvaxUtil::md5File(folder + "/link.txt"), "");
}

struct VersionCase {
  const char* a;
  const char* b;
  bool newer;
};

TEST(CorvaxUtilVersion, StrictlyNewerTable) {
  // checkAppVersion(a, b) is true only when a is strictly newer, and a trailing ".0" makes
  // versions equal. Empty, non-digit, negative, between-dots-empty or too large parts make the
  // answer false. A leading zero is read numerically, so "01.2" is 1.2, newer than 1.1.
  const VersionCase cases[] = {
      {"1.10", "1.9", true},    {"1.9", "1.10", false}, {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},  {"2", "1.9.9", true},   {"1.2.1", "1.2", true},
      {"", "1.0", false},       {"1.0", "", false},     {"1.2a", "1.1", false},
      {"1..2", "1.0.1", false}, {".1", "0.0", false},   {"1.99999999999", "1.0", false},
      {"1.-1", "1.0", false},   {"01.2", "1.1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CorvaxUtil::checkAppVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  }
}

TEST(CorvaxUtilVersion, NonDigitPartLogsWarning) {
  CorvaxLogCapture capture;
  EXPECT_FALSE(CorvaxUtil::checkAppVersion("1.2a", "1.1"));
  // The warning goes out at Warn level under the method's name, and the next check matches the
  // message text itself.
  EXPECT_TRUE(capture.contains("[Warn] | [Corvax] | CorvaxUtil::checkAppVersion"));
  EXPECT_TRUE(capture.contains("含有非数字，则无法比较，忽略"));
}

TEST(CorvaxUtilVersion, RangeTable) {
  struct RangeCase {
    const char* app;
    const char* min;
    const char* max;
    bool ok;
  };
  // An empty limit is skipped, and both limits are inclusive and ignore a trailing ".0". Any limit
  // that cannot be parsed refuses. An unparsable app version passes when both limits are empty and
  // fails once a limit must be compared.
  const RangeCase cases[] = {
      {"2.0", "", "", true},
      {"1.0", "1.1", "", false},
      {"3.0", "1.0", "2.9.9", false},
      {"1.2", "1.2", "1.2", true},
      {"1.2.0", "1.2", "1.2", true},
      {"2.5", "1.0", "2.9.9", true},
      // A limit that cannot be compared refuses rather than being passed over.
      {"1.0.0", " 5", "", false},
      {"1.0.0", "", "99999999999", false},
      {"1.0.0", "x", "", false},
      {"1.0.0", "", "1..2", false},
      {"1.0.0", "", "2.", false},
      {"1.0.a", "1.0", "", false},
      {"1.0.a", "", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CorvaxUtil::checkAppVersion(c.app, c.min, c.max), c.ok)
        << c.app << " in " << c.min << "~" << c.max;
  }
}

TEST(CorvaxUtilText, Split) {
  using V = std::vector<std::string>;
  // Empty parts at the start and in the middle are kept, the trailing one is dropped, and an empty
  // input gives no parts.
  EXPECT_EQ(CorvaxUtil::split("a.b.c", '.'), (V{"a", "b", "c"}));
  EXPECT_EQ(CorvaxUtil::split("a..b", '.'), (V{"a", "", "b"}));
  EXPECT_EQ(CorvaxUtil::split(".a", '.'), (V{"", "a"}));
  EXPECT_EQ(CorvaxUtil::split("a.", '.'), (V{"a"}));
  EXPECT_EQ(CorvaxUtil::split("", '.'), V{});
  // join puts the separator after every element, the last one included.
  EXPECT_EQ(CorvaxUtil::join({"a", "b"}, ","), "a,b,");
}

TEST(CorvaxUtilText, PathExtensionAndLowerCase) {
  EXPECT_EQ(CorvaxUtil::pathExtension("a/b.tar.gz"), "gz");
  // pathExtension takes all text after the last dot, even across a "/", and keeps its case.
  EXPECT_EQ(CorvaxUtil::pathExtension("a.b/c"), "b/c");
  EXPECT_EQ(CorvaxUtil::pathExtension("abc"), "");
  EXPECT_EQ(CorvaxUtil::pathExtension("http://h/r.ZIP"), "ZIP");
  EXPECT_EQ(CorvaxUtil::toLowerCase("R.ZIP"), "r.zip");

  // urlPathExtension cuts off the query and fragment first, so dots in them are ignored. A path
  // without an extension gives "" even when the query holds one.
  EXPECT_EQ(CorvaxUtil::urlPathExtension("https://h/p/pack.zip?token=abc&exp=123"), "zip");
  EXPECT_EQ(CorvaxUtil::urlPathExtension("https://h/p/pack.zip#part.2"), "zip");
  EXPECT_EQ(CorvaxUtil::urlPathExtension("https://h/p/pack.ZIP?sig=a.b#c.d"), "ZIP");
  EXPECT_EQ(CorvaxUtil::urlPathExtension("https://h/p/pack?name=x.zip"), "");
  EXPECT_EQ(CorvaxUtil::urlPathExtension("https://h/p/pack.zip"), "zip");
}

TEST(CorvaxUtilText, ReplacePartOfString) {
  EXPECT_EQ(CorvaxUtil::replacePartOfString("a/b/c", "/", "\\"), "a\\b\\c");
  // Matches are replaced left to right without rescanning inserted text: "aaa" becomes six a's,
  // and "aaaa" with "aa" gives two b's.
  EXPECT_EQ(CorvaxUtil::replacePartOfString("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(CorvaxUtil::replacePartOfString("aaaa", "aa", "b"), "bb");
  // An empty pattern leaves the input unchanged.
  EXPECT_EQ(CorvaxUtil::replacePartOfString("abc", "", "x"), "abc");
  EXPECT_EQ(CorvaxUtil::replacePartOfString("abc", "b", ""), "abc");
  EXPECT_EQ(CorvaxUtil::replacePartOfString("", "b", "x"), "");
}

TEST(CorvaxUtilText, NumbersAndBooleans) {
  // An empty string counts as purely numeric, but a minus sign does not.
  EXPECT_TRUE(CorvaxUtil::isPureNumWithString(""));
  EXPECT_TRUE(CorvaxUtil::isPureNumWithString("0123"));
  EXPECT_FALSE(CorvaxUtil::isPureNumWithString("-1"));
  // stringToInt returns 0 for "" and accepts leading spaces and a sign. It throws
  // std::invalid_argument for non-numbers and std::out_of_range past the int range.
  EXPECT_EQ(CorvaxUtil::stringToInt(""), 0);
  EXPECT_EQ(CorvaxUtil::stringToInt(" -42"), -42);
  EXPECT_THROW(CorvaxUtil::stringToInt("x"), std::invalid_argument);
  EXPECT_THROW(CorvaxUtil::stringToInt("99999999999"), std::out_of_range);
  // Only the exact lowercase "true" is true.
  EXPECT_TRUE(CorvaxUtil::stringToBool("true"));
  EXPECT_FALSE(CorvaxUtil::stringToBool("1"));
  EXPECT_FALSE(CorvaxUtil::stringToBool("TRUE"));
}

TEST(CorvaxUtilText, ResIdValidation) {
  for (const char* good : {"res1", "a.b", "中文", "a-b_c"}) {
    EXPECT_TRUE(CorvaxUtil::isValidResId(good)) << good;
  }
  // Refused: empty, "." and "..", either slash, ".." anywhere even inside a name, and control
  // characters including DEL. Inner single dots, non-ASCII letters, "-" and "_" are allowed.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../x", "a..b", "a\nb", "a\tb", "\x7f"}) {
    EXPECT_FALSE(CorvaxUtil::isValidResId(bad)) << bad;
  }
}

TEST(CorvaxUtilFiles, Queries) {
  TestDir dir("queries");
  TestDir::write(dir.file("f"), "x");
  bool isDir = true;
  EXPECT_TRUE(CorvaxUtil::fileExistsAtPath(dir.file("f"), &isDir));
  EXPECT_FALSE(isDir);
  EXPECT_TRUE(CorvaxUtil::fileExistsAtPath(dir.path(), &isDir));
  EXPECT_TRUE(isDir);
  isDir = true;
  EXPECT_FALSE(CorvaxUtil::fileExistsAtPath(dir.file("none"), &isDir));
  // On a missing path the out-parameter is not written.
  EXPECT_TRUE(isDir);  // untouched
  EXPECT_TRUE(CorvaxUtil::isFileExist(dir.file("f")));
  // isFileExist is false for a directory.
  EXPECT_FALSE(CorvaxUtil::isFileExist(dir.path()));
  EXPECT_TRUE(CorvaxUtil::isDirectory(dir.path()));
  EXPECT_FALSE(CorvaxUtil::isDirectory(dir.file("f")));
  // The mtime is pushed 48 hours back, so the 5-second tolerance below only has to absorb the
  // test's own run time.
  std::filesystem::last_write_time(
      dir.file("f"), std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  // fileModifiyDateAtPath returns seconds since the epoch, and 0 for a missing path.
  const int64_t mtime = CorvaxUtil::fileModifiyDateAtPath(dir.file("f"));
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_NEAR(static_cast<double>(now - mtime), 48 * 3600.0, 5.0);
  EXPECT_EQ(CorvaxUtil::fileModifiyDateAtPath(dir.file("none")), 0);
}

}  // namespace
