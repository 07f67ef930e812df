// The real `tavo` binary: commands, output and exit codes.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

// Runs the real tool binary as a child process against a fresh TempDir, one process per command,
// so every call opens the store afresh from its files.
class TavoToolTest : public ::testing::Test {
 protected:
  struct Result {
    int code;  // -1: still running after the deadline (then killed)
    std::string out;
  };
  // `launcher` runs the tool (for example as another user); standard error
  // is part of `out`.
  Result run(const std::vector<std::string>& args, const std::vector<std::string>& launcher = {}) {
    // Launcher words come first, giving for example setpriv's options, "--", then the tool with
    // --root and the command.
    std::vector<std::string> argv = launcher;
    for (const std::string& arg :
         {std::string(TAVO_TOOL_PATH), std::string("--root"), dir_.path()}) {
      argv.push_back(arg);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    // The true argument merges standard error into the pipe, so the error messages can be checked
    // in `out`.
    Child child(argv, true);
    Result result{0, {}};
    std::string line;
    while (child.readLine(&line, 20000)) result.out += line + "\n";
    result.code = child.wait(20000);
    // Killing the child keeps a hung tool from outliving the test; the code stays -1.
    if (result.code == -1) child.kill(SIGKILL);
    return result;
  }
  TempDir dir_;
};

// Each set and get runs in its own process, so every value must reach the files and be read back
// from them.
TEST_F(TavoToolTest, SetAndGetEachType) {
  struct Case {
    const char* type;
    const char* input;
    const char* printed;
  };
  // A double prints with 17 significant digits, so 0.1 shows as 0.10000000000000001; bool takes 0
  // and prints false; bytes are hex both in and out.
  const Case cases[] = {
      {"string", "hello world", "hello world\n"},
      {"int32", "-42", "-42\n"},
      {"bool", "true", "true\n"},
      {"bool", "0", "false\n"},
      {"double", "0.1", "0.10000000000000001\n"},
      {"bytes", "00ff10", "00ff10\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.input);
    ASSERT_EQ(run({"set", "s", "key", c.input, "--type", c.type}).code, 0);
    Result got = run({"get", "s", "key", "--type", c.type});
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(got.out, c.printed);
  }
  // An absent key exits 1, typed or not, which keeps it apart from the error code 2.
  EXPECT_EQ(run({"get", "s", "absent"}).code, 1);
  EXPECT_EQ(run({"get", "s", "absent", "--type", "int32"}).code, 1);
}

TEST_F(TavoToolTest, ErrorsExitTwo) {
  ASSERT_EQ(run({"set", "s", "k", "v"}).code, 0);
  // Malformed values, int32 overflow, an unknown type or command, a store that was never created,
  // and missing arguments must all exit 2.
  const std::vector<std::vector<std::string>> bad = {
      {"set", "s", "k", "12x", "--type", "int32"},
      {"set", "s", "k", "99999999999", "--type", "int32"},
      {"set", "s", "k", "maybe", "--type", "bool"},
      {"set", "s", "k", "1.5.2", "--type", "double"},
      {"set", "s", "k", "abc", "--type", "bytes"},
      {"set", "s", "k", "v", "--type", "float"},
      {"frobnicate", "s"},
      {"get", "nostore", "k"},
      {"keys", "nostore"},
      {"check", "nostore"},
      {"set", "s", "k"},
      {"get", "s"},
      {"keys"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(run(args).code, 2) << joined;
  }
  EXPECT_EQ(run({"get", "s", "k"}).out, "v\n");  // nothing above changed the value
}

TEST_F(TavoToolTest, KeysDumpRemoveAndStat) {
  ASSERT_EQ(run({"set", "s", "b", "abc"}).code, 0);
  ASSERT_EQ(run({"set", "s", "a", "7", "--type", "int32"}).code, 0);
  ASSERT_EQ(run({"set", "s", "c", "true", "--type", "bool"}).code, 0);
  // Keys print sorted, not in the order they were set (b, a, c).
  EXPECT_EQ(run({"keys", "s"}).out, "a\nb\nc\n");
  // Each line is the key, a tab, then the value's stored bytes in hex: int32 7 as 07, the string
  // abc as 03 616263, true as 01.
  EXPECT_EQ(run({"dump", "s"}).out, "a\t07\nb\t03616263\nc\t01\n");

  Result stat = run({"stat", "s"});
  EXPECT_EQ(stat.code, 0);
  for (const char* name :
       {"file_size: 4096\n", "actual_size: 19\n", "crc: ", "version: 4\n", "sequence: 1\n",
        "last_actual_size: 4\n", "last_actual_crc: ", "flags: 0\n", "keys: 3\n"}) {
    EXPECT_NE(stat.out.find(name), std::string::npos) << name << " in\n" << stat.out;
  }

  EXPECT_EQ(run({"rm", "s", "a"}).code, 0);
  EXPECT_EQ(run({"keys", "s"}).out, "b\nc\n");
  EXPECT_EQ(run({"rm", "s", "b", "c"}).code, 0);
  // Once every key is removed, keys prints nothing at all.
  EXPECT_EQ(run({"keys", "s"}).out, "");
}

TEST_F(TavoToolTest, CheckTrimAndClear) {
  // Thirty values of 400 bytes each grow the file past one page; the removals below keep it at
  // 16384 bytes until trim runs.
  for (int i = 0; i < 30; i++) {
    ASSERT_EQ(run({"set", "s", "k" + std::to_string(i), std::string(400, 'x')}).code, 0);
  }
  EXPECT_EQ(run({"check", "s"}).code, 0);
  ASSERT_EQ(run({"rm",  "s",   "k1",  "k2",  "k3",  "k4",  "k5",  "k6",  "k7",  "k8",  "k9",
                 "k10", "k11", "k12", "k13", "k14", "k15", "k16", "k17", "k18", "k19", "k20"})
                .code,
            0);
  EXPECT_NE(run({"stat", "s"}).out.find("file_size: 16384\n"), std::string::npos);
  EXPECT_EQ(run({"trim", "s"}).code, 0);
  // The values left, k0 and k21 to k29, fit in one page again after trim.
  EXPECT_NE(run({"stat", "s"}).out.find("file_size: 4096\n"), std::string::npos);
  EXPECT_EQ(run({"check", "s"}).code, 0);

  // A damaged digest: check explains and changes nothing.
  Bytes meta = readBytes(dir_.file("s.crc"));
  // Flips the first meta byte, where readMeta places the digest; check must exit 1 and leave the
  // file unchanged byte for byte.
  meta[0] ^= 0xff;
  writeBytes(dir_.file("s.crc"), meta);
  Result check = run({"check", "s"});
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.out.find("check crc [s] fail"), std::string::npos) << check.out;
  EXPECT_EQ(readBytes(dir_.file("s.crc")), meta);

  // After clear the store is empty and still passes check.
  EXPECT_EQ(run({"clear", "s"}).code, 0);
  EXPECT_EQ(run({"keys", "s"}).out, "");
  EXPECT_EQ(run({"check", "s"}).code, 0);
}

// Each store's files are its own: a store named like another's rewrite copy
// outlives that store's rewrites, and an ID that names another store's meta
// file is refused instead of writing over it.
TEST_F(TavoToolTest, StoresNamedLikeAnotherStoresFilesKeepApart) {
  ASSERT_EQ(run({"set", "foo.rewrite", "k", "v"}).code, 0);
  ASSERT_EQ(run({"set", "foo", "a", "1"}).code, 0);
  ASSERT_EQ(run({"set", "foo", "b", "2"}).code, 0);
  ASSERT_EQ(run({"set", "foo", "a", "3"}).code, 0);
  // Removing c, a key that was never set, together with b still exits 0.
  ASSERT_EQ(run({"rm", "foo", "b", "c"}).code, 0);  // rewrites the log
  EXPECT_EQ(run({"get", "foo.rewrite", "k"}).out, "v\n");
  EXPECT_EQ(run({"check", "foo.rewrite"}).code, 0);

  Result refused = run({"set", "foo.crc", "k", "v"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.out.find("store ID [foo.crc] refused"), std::string::npos) << refused.out;
  Result got = run({"get", "foo", "a"});
  EXPECT_EQ(got.code, 0) << got.out;
  EXPECT_EQ(got.out, "3\n");
  EXPECT_EQ(run({"check", "foo"}).code, 0);
  // foo.crc is foo's meta file, not a store of its own, so check fails on it with exit 1.
  EXPECT_EQ(run({"check", "foo.crc"}).code, 1);
}

// Each case turns one store file into a FIFO, a link to a file outside the root, or a folder;
// run's deadline turns any hang, such as one on opening a FIFO, into code -1.
TEST_F(TavoToolTest, StoreFilesThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  TempDir outside;
  const std::string target = outside.file("target");
  struct Case {
    const char* name;
    const char* file;  // which store file is replaced
    const char* kind;  // fifo, link or folder
  };
  const Case cases[] = {
      {"data FIFO", "s", "fifo"},         {"meta FIFO", "s.crc", "fifo"},
      {"data link", "s", "link"},         {"meta link", "s.crc", "link"},
      {"meta folder", "s.crc", "folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The root is rebuilt for each case, so the special file from the previous case is gone.
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    { std::ofstream(target, std::ios::trunc) << "not a store"; }
    const std::string path = dir_.file(c.file);
    const std::string kind = c.kind;
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "link") {
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    // A store whose files cannot be used takes no write and answers false.
    Result set = run({"set", "s", "k", "v"});
    EXPECT_EQ(set.code, 2) << set.out;
    // get may find nothing, but it must finish before the deadline.
    EXPECT_NE(run({"get", "s", "k"}).code, -1);
    Result check = run({"check", "s"});
    EXPECT_NE(check.code, 0) << check.out;
    EXPECT_NE(check.code, -1);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a store");
  }
}

TEST_F(TavoToolTest, StoreReadableButNotWritableServesReadsAndRefusesWrites) {
  ASSERT_EQ(run({"set", "s", "a", "one"}).code, 0);
  ASSERT_EQ(run({"set", "s", "b", "two"}).code, 0);
  ASSERT_EQ(chmod(dir_.file("s").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir_.file("s.crc").c_str(), 0444), 0);
  // Mode 0755 lets another user enter and read the folder but not create files in it.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  // Permissions do not bind root: run the tool as an ordinary user then.
  std::vector<std::string> asUser;
  if (geteuid() == 0) {
    // setpriv runs the tool with uid and gid 65534 and no supplementary groups; "--" ends
    // setpriv's own options.
    asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  Result got = run({"get", "s", "a"}, asUser);
  EXPECT_EQ(got.code, 0) << got.out;
  EXPECT_EQ(got.out, "one\n");
  EXPECT_EQ(run({"keys", "s"}, asUser).out, "a\nb\n");
  Result set = run({"set", "s", "c", "three"}, asUser);
  EXPECT_EQ(set.code, 2);
  // The refused write exits 2 and names the store as open read-only.
  EXPECT_NE(set.out.find("[s] is open read-only"), std::string::npos) << set.out;
  Result check = run({"check", "s"}, asUser);
  EXPECT_EQ(check.code, 0) << check.out;
  // Back as the current user with mode 0700, the keys are still a and b: the refused set added no
  // c.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0700), 0);
  EXPECT_EQ(run({"keys", "s"}).out, "a\nb\n");
}

}  // namespace
}  // namespace tavo_test
