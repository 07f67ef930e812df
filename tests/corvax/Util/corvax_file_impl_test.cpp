/*
 * Drives CorvaxFileImpl's unzip through archives built in a temporary directory, mostly with
 * ZipWriter, and checks the tree each call leaves behind. Each case calls unzipFileAtPath(archive,
 * destination, flag, "") and treats a null error as success; failures are checked through domain,
 * code and message. The cases cover ordinary unpacking, files already in the destination, empty
 * and non-archive inputs, and entry names that would leave the destination. They also cover
 * archive comments up to the format's limit, damaged entries and a full disk, where a failed call
 * must remove what it wrote.
 */
#include "corvax/core/Util/corvax_file_impl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/corvax/support/test_dir.h"
#include "tests/corvax/support/tmpfs_mount.h"
#include "tests/corvax/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;

// Counts every file and directory below dir at any depth. The iterator throws if dir is missing,
// so callers create it first.
size_t countEntries(const std::string& dir) {
  size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    ++n;
  }
  return n;
}

TEST(CorvaxFileImpl, UnpacksDirectoriesAndSkipsMacBundles) {
  TestDir dir("unzip_basic");
  ZipWriter zip;
  // Directory entries end in "/". The third argument true deflates b.txt, and the other entries
  // are stored.
  zip.add("a/", "");
  zip.add("a/b.txt", "hello hello hello hello", true);
  // Entries under __MACOSX must be dropped, and "empty/" must still become a directory though
  // nothing is written into it.
  zip.add("__MACOSX/a/._b.txt", "junk");
  zip.add("empty/", "");
  zip.add("top.bin", std::string("\0\1\2", 3));
  zip.save(dir.file("r.zip"));
  const std::string dest = dir.file("D");

  EXPECT_EQ(CorvaxFileImpl().unzipFileAtPath(dir.file("r.zip"), dest, true, ""), nullptr);
  EXPECT_EQ(TestDir::read(dest + "/a/b.txt"), "hello hello hello hello");
  EXPECT_EQ(TestDir::read(dest + "/top.bin"), std::string("\0\1\2", 3));
  EXPECT_TRUE(fs::is_directory(dest + "/empty"));
  // The __MACOSX entry is dropped whole, including its own directory.
  EXPECT_FALSE(fs::exists(dest + "/__MACOSX"));
}

TEST(CorvaxFileImpl, UnpacksArchiveMadeByZipTool) {
  TestDir dir("unzip_tool");
  // The sources are written before zipping. The zip tool must be installed, and the ASSERT below
  // stops the case if the command fails.
  TestDir::write(dir.file("src/x/y.txt"), std::string(100000, 'y'));
  TestDir::write(dir.file("src/z.txt"), "z");
  // Running zip from inside src stores the names as x/y.txt and z.txt, without a src prefix.
  const std::string cmd =
      "cd " + dir.file("src") + " && zip -q -r " + dir.file("t.zip") + " x z.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(CorvaxFileImpl().unzipFileAtPath(dir.file("t.zip"), dir.file("out"), true, ""),
            nullptr);
  EXPECT_EQ(TestDir::read(dir.file("out/x/y.txt")), std::string(100000, 'y'));
  EXPECT_EQ(TestDir::read(dir.file("out/z.txt")), "z");
}

TEST(CorvaxFileImpl, ExistingFilesAreKeptOrRefused) {
  TestDir dir("unzip_existing");
  ZipWriter zip;
  zip.add("a/b.txt", "new");
  zip.add("c.txt", "c");
  zip.save(dir.file("r.zip"));
  const std::string dest = dir.file("D");
  // A file of the same name already sits in the destination before the first call.
  TestDir::write(dest + "/a/b.txt", "old");

  // With the third argument true, the existing a/b.txt keeps its old contents, the new c.txt is
  // still written and the call succeeds.
  EXPECT_EQ(CorvaxFileImpl().unzipFileAtPath(dir.file("r.zip"), dest, true, ""), nullptr);
  EXPECT_EQ(TestDir::read(dest + "/a/b.txt"), "old");
  EXPECT_EQ(TestDir::read(dest + "/c.txt"), "c");

  // With false, the same clash is an error with code 4, and its message ends in the full path of
  // the clashing a/b.txt.
  auto error = CorvaxFileImpl().unzipFileAtPath(dir.file("r.zip"), dest, false, "");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), "com.corvax.error.file");
  EXPECT_EQ(error->code(), 4);
  EXPECT_EQ(error->message(), "文件已存在：" + dest + "/a/b.txt");
}

TEST(CorvaxFileImpl, EmptyArchiveSucceedsAndNonArchiveFails) {
  TestDir dir("unzip_empty");
  // An archive with no entries at all succeeds without creating the destination directory.
  ZipWriter().save(dir.file("empty.zip"));
  EXPECT_EQ(CorvaxFileImpl().unzipFileAtPath(dir.file("empty.zip"), dir.file("D"), true, ""),
            nullptr);
  EXPECT_FALSE(fs::exists(dir.file("D")));

  TestDir::write(dir.file("not.zip"), "this is plain text, not an archive");
  // Plain text and a path that does not exist both fail with code 1 or 2 and a message that
  // contains the archive path. The test accepts either code for both.
  for (const std::string& path : {dir.file("not.zip"), dir.file("missing.zip")}) {
    auto error = CorvaxFileImpl().unzipFileAtPath(path, dir.file("D"), true, "");
    ASSERT_NE(error, nullptr) << path;
    EXPECT_EQ(error->domain(), "com.corvax.error.file");
    EXPECT_TRUE(error->code() == 1 || error->code() == 2) << error->code();
    EXPECT_NE(error->message().find(path), std::string::npos);
  }
}

TEST(CorvaxFileImpl, LongEntryNamesAreHandled) {
  TestDir dir("unzip_long");
  // Each component here is 200 characters long, so the full name is 2 + 200 + 1 + 200 = 403
  // characters.
  const std::string name = "d/" + std::string(200, 'n') + "/" + std::string(200, 'f');
  ZipWriter zip;
  zip.add(name, "long");
  zip.save(dir.file("r.zip"));
  EXPECT_EQ(CorvaxFileImpl().unzipFileAtPath(dir.file("r.zip"), dir.file("D"), true, ""), nullptr);
  EXPECT_EQ(TestDir::read(dir.file("D/" + name)), "long");
}

TEST(CorvaxFileImpl, HostileEntryNamesAreRefusedBeforeAnythingIsWritten) {
  TestDir dir("unzip_hostile");
  // An absolute target under the system temp directory, made unique by the process id.
  const std::string absTarget =
      (fs::temp_directory_path() / ("corvax_abs_" + std::to_string(::getpid()))).string();
  // The names cover parent steps with either separator, an absolute path and a drive letter. They
  // also cover a name that climbs back out after entering "ok" and a name holding a NUL byte.
  const std::string hostile[] = {
      "../x",     "a/../../x",           "/" + absTarget.substr(1) + "/x",
      "..\\x",    "a\\..\\..\\x",        "C:/x",
      "ok/../..", std::string("\0x", 2),
  };
  for (const auto& name : hostile) {
    ZipWriter zip;
    // first.txt is harmless and comes before the hostile entry. Finding dest empty afterwards
    // shows that names are refused before any entry is written.
    zip.add("first.txt", "written first?");
    zip.add(name, "escape");
    zip.save(dir.file("evil.zip"));
    const std::string dest = dir.file("sub/D");
    // dest is dir/sub/D, so "sub/x" and "x" catch escapes of one and two levels.
    fs::create_directories(dest);
    auto error = CorvaxFileImpl().unzipFileAtPath(dir.file("evil.zip"), dest, true, "");
    ASSERT_NE(error, nullptr) << name;
    EXPECT_EQ(error->domain(), "com.corvax.error.file") << name;
    EXPECT_EQ(countEntries(dest), 0u) << name;
    EXPECT_FALSE(fs::exists(dir.file("sub/x"))) << name;
    EXPECT_FALSE(fs::exists(dir.file("x"))) << name;
    EXPECT_FALSE(fs::exists(absTarget)) << name;
  }
  // Dots inside a component and a lone "." component are accepted, so refusal is not a plain
  // search for "..".
  EXPECT_TRUE(CorvaxFileImpl::isSafeEntryName("a/b..c/d"));
  EXPECT_TRUE(CorvaxFileImpl::isSafeEntryName("a/./b"));
}

// A comment may run to 65,535 bytes; the end record before it must still be
// found, whatever the comment holds.
TEST(CorvaxFileImpl, ArchivesWithCommentsOfEveryLengthUnpack) {
  TestDir dir("unzip_comment");
  // The last comment opens with an end record's four signature bytes, so the true record sits just
  // before a look-alike.
  const std::string fakeEnd("PK\x05\x06", 4);
  // With the 22 fixed bytes of an end record, comments of 65513 and 65514 bytes make tails of
  // 65535 and 65536 bytes. 65535 is the largest comment the record's 16-bit length field allows.
  const std::string comments[] = {
      std::string(1, 'c'),     std::string(65513, 'c'),           std::string(65514, 'c'),
      std::string(65535, 'c'), fakeEnd + std::string(65531, 'c'),
  };
  for (const auto& comment : comments) {
    ZipWriter zip;
    zip.add("a.txt", "alpha", true);
    zip.add("dir/b.txt", "beta beta");
    zip.setComment(comment);
    zip.save(dir.file("c.zip"));
    const std::string dest = dir.file("D");
    // The destination is cleared each round, because the third argument false would fail on any
    // file left from the last round.
    fs::remove_all(dest);
    uint64_t unpacked = 0;
    // unpackedSize must report 14 for every comment length: the 5 bytes of "alpha" plus the 9 of
    // "beta beta".
    EXPECT_TRUE(CorvaxFileImpl::unpackedSize(dir.file("c.zip"), &unpacked)) << comment.size();
    EXPECT_EQ(unpacked, 14u) << comment.size();
    auto error = CorvaxFileImpl().unzipFileAtPath(dir.file("c.zip"), dest, false, "");
    EXPECT_EQ(error, nullptr) << comment.size() << ": " << (error ? error->message() : "");
    EXPECT_EQ(TestDir::read(dest + "/a.txt"), "alpha") << comment.size();
    EXPECT_EQ(TestDir::read(dest + "/dir/b.txt"), "beta beta") << comment.size();
  }
  // Nothing but an end record and a long comment: an empty archive.
  ZipWriter empty;
  empty.setComment(std::string(65535, 'e'));
  empty.save(dir.file("e.zip"));
  EXPECT_EQ(CorvaxFileImpl().unzipFileAtPath(dir.file("e.zip"), dir.file("E"), false, ""), nullptr);
}

// Damage found inside an entry fails the unpack, and nothing this call wrote
// stays behind: a truncated or garbled file must never pass as unpacked.
TEST(CorvaxFileImpl, DamagedEntriesFailAndLeaveNothingBehind) {
  using Damage = ZipWriter::Damage;
  struct Case {
    const char* name;
    Damage damage;
    bool compress;
  };
  // The damage kinds are a CRC mismatch under both storage methods, a corrupt deflate stream, a
  // declared compressed size beyond the real data, and data longer than its declared size.
  const Case cases[] = {
      {"bad crc, stored", Damage::kBadCrc, false},
      {"bad crc, deflated", Damage::kBadCrc, true},
      {"corrupt deflate stream", Damage::kCorruptStream, true},
      {"oversized compressed size, stored", Damage::kOversizedCompressedSize, false},
      {"oversized compressed size, deflated", Damage::kOversizedCompressedSize, true},
      {"data longer than its declared size", Damage::kUndersizedSize, true},
  };
  std::string payload;
  // Numbered lines are added until the payload reaches at least 200000 bytes, so the damaged entry
  // is far larger than the intact one.
  for (int i = 0; payload.size() < 200000; ++i) payload += "line " + std::to_string(i) + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir("unzip_damaged");
    ZipWriter zip;
    // good.txt is intact and precedes the damaged entry, yet it must not survive the failed call
    // either.
    zip.add("good.txt", "intact first entry", true);
    zip.add("sub/damaged.txt", payload, c.compress, c.damage);
    zip.save(dir.file("r.zip"));

    // A fresh target disappears entirely.
    auto error = CorvaxFileImpl().unzipFileAtPath(dir.file("r.zip"), dir.file("fresh"), true, "");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), "com.corvax.error.file");
    EXPECT_NE(error->message().find("sub/damaged.txt"), std::string::npos) << error->message();
    EXPECT_FALSE(fs::exists(dir.file("fresh")));

    // In a target that already held files, only what this call wrote goes.
    TestDir::write(dir.file("kept/own.txt"), "the host's");
    error = CorvaxFileImpl().unzipFileAtPath(dir.file("r.zip"), dir.file("kept"), true, "");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(TestDir::read(dir.file("kept/own.txt")), "the host's");
    EXPECT_FALSE(fs::exists(dir.file("kept/good.txt")));
    EXPECT_FALSE(fs::exists(dir.file("kept/sub/damaged.txt")));
  }
}

TEST(CorvaxFileImpl, AFullDiskFailsTheUnpackAndRemovesThePartialFiles) {
  TestDir dir("unzip_full");
  // A 256 KiB tmpfs is mounted at dir/disk. Mounting needs privileges, so the case is skipped when
  // the mount did not happen.
  TmpfsMount disk(dir.file("disk"), "256k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root; full-disk case skipped";
  const std::string big(1024 * 1024, 'z');
  ZipWriter zip;
  zip.add("small.txt", "fits", true);
  // big.txt unpacks to 1 MiB, four times the mount's size, so writing it must run out of space.
  zip.add("big.txt", big, true);
  zip.save(dir.file("r.zip"));
  ASSERT_LT(fs::file_size(dir.file("r.zip")), 256U * 1024U);

  auto error = CorvaxFileImpl().unzipFileAtPath(dir.file("r.zip"), dir.file("disk/D"), true, "");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), "com.corvax.error.file");
  EXPECT_NE(error->message().find("big.txt"), std::string::npos) << error->message();
  // The failed call removes D as a whole, small.txt included.
  EXPECT_FALSE(fs::exists(dir.file("disk/D")));
}

}  // namespace
