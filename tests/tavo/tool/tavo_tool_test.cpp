// The real `tavo` binary: commands, output and exit codes.
#include <gtest/gtest.h>

#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

class TavoToolTest : public ::testing::Test {
 protected:
  struct Result {
    int code;
    std::string out;
  };
  Result run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TAVO_TOOL_PATH, "--root", dir_.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child(argv);
    Result result{0, {}};
    std::string line;
    while (child.readLine(&line)) result.out += line + "\n";
    result.code = child.wait();
    return result;
  }
  TempDir dir_;
};

TEST_F(TavoToolTest, SetAndGetEachType) {
  struct Case {
    const char* type;
    const char* input;
    const char* printed;
  };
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
  EXPECT_EQ(run({"get", "s", "absent"}).code, 1);
  EXPECT_EQ(run({"get", "s", "absent", "--type", "int32"}).code, 1);
}

TEST_F(TavoToolTest, ErrorsExitTwo) {
  ASSERT_EQ(run({"set", "s", "k", "v"}).code, 0);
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
  EXPECT_EQ(run({"keys", "s"}).out, "a\nb\nc\n");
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
  EXPECT_EQ(run({"keys", "s"}).out, "");
}

TEST_F(TavoToolTest, CheckTrimAndClear) {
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
  EXPECT_NE(run({"stat", "s"}).out.find("file_size: 4096\n"), std::string::npos);
  EXPECT_EQ(run({"check", "s"}).code, 0);

  // A damaged digest: check explains and changes nothing.
  Bytes meta = readBytes(dir_.file("s.crc"));
  meta[0] ^= 0xff;
  writeBytes(dir_.file("s.crc"), meta);
  Result check = run({"check", "s"});
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.out.find("check crc [s] fail"), std::string::npos) << check.out;
  EXPECT_EQ(readBytes(dir_.file("s.crc")), meta);

  EXPECT_EQ(run({"clear", "s"}).code, 0);
  EXPECT_EQ(run({"keys", "s"}).out, "");
  EXPECT_EQ(run({"check", "s"}).code, 0);
}

}  // namespace
}  // namespace tavo_test
