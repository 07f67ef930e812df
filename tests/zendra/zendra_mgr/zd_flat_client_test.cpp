// Runs the C application in its own processes against the local server, so
// the flat interface is exercised from C and the store survives a restart.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/zendra/e2e_support/zendra_test_env.h"

namespace {

using zendra_test::LocalServer;
using zendra_test::TempDir;

// status stays -1 when popen fails or the child does not exit normally.
struct RunResult {
  int status = -1;
  std::string output;
};

RunResult RunClient(const std::vector<std::string>& args) {
  std::string command = ZD_FLAT_CLIENT_PATH;
  for (const auto& arg : args) command += " '" + arg + "'";
  // Merging stderr captures the C program's CHECK messages, so the assertions can print them on
  // failure.
  command += " 2>&1";
  RunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 512> buffer{};
  size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.output.append(buffer.data(), got);
  const int status = pclose(pipe);
  // Only a normal exit yields an exit code; the C program exits 0 when every check held.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class FlatClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seeds a=1 and b=2 for flat_app under system 10001, matching RunOnline's expectations and the
    // client's system_id. The public key is written where the client will read it.
    server_.Apply(zendra_test::Update(
        "flat_app", 10001, "", {zendra_test::Entry("a", "1"), zendra_test::Entry("b", "2")}));
    std::ofstream(key_file_) << server_.server().keys().public_key_pem();
  }

  RunResult Client(const std::string& mode, const std::string& expected_code = "") {
    // The order follows the C program's usage line; the expected code is appended only for
    // "stored".
    std::vector<std::string> args = {
        mode,      dir_.path() + "/db", server_.base_url(),  server_.server().keys().ca_file(),
        key_file_, "flat_app",          zendra_test::kAppKey};
    if (!expected_code.empty()) args.push_back(expected_code);
    return RunClient(args);
  }

  // dir_ is declared first because members are built in declaration order, and server_ and
  // key_file_ both use its path.
  TempDir dir_;
  LocalServer server_{dir_.path() + "/server"};
  std::string key_file_ = dir_.path() + "/public.pem";
};

TEST_F(FlatClientTest, ACProgramPullsQueriesListensAndSwitches) {
  const RunResult online = Client("online");
  ASSERT_EQ(online.status, 0) << online.output;

  // pulls[0] is the full pull with no context yet. pulls[1] is the keys pull, pulls[2] the
  // single-key pull for b, and pulls[3] the scenes pull.
  const auto pulls = server_.Pulls();
  ASSERT_GE(pulls.size(), 4u);
  const Json::Value& full = pulls[0];
  EXPECT_EQ(full["pullType"].asInt(), 4);
  EXPECT_EQ(full["context"].asString(), "");
  // The configured "9.9" is replaced by the library's own version.
  EXPECT_EQ(full["pullParams"]["properties"]["sdkVersion"].asString(), "0.1.19");
  // The expected custom properties show the conversion rules: "b":true is dropped and 2.7 is
  // truncated to "2".
  Json::Value custom(Json::objectValue);
  custom["a"] = "x";
  custom["f"] = "2";
  custom["n"] = "5";
  EXPECT_EQ(full["pullParams"]["customProperties"], custom);
  EXPECT_EQ(pulls[1]["pullParams"]["keys"][0].asString(), "a");
  const Json::Value& scenes = pulls[3]["pullParams"]["groupIDs"];
  ASSERT_EQ(scenes.size(), 3u);
  EXPECT_EQ(scenes[0].asInt64(), 3);
  EXPECT_EQ(scenes[1].asInt64(), 1);
  EXPECT_EQ(scenes[2].asInt64(), 2);
}

TEST_F(FlatClientTest, StoredValuesAndContextOutliveTheProcess) {
  const RunResult online = Client("online");
  ASSERT_EQ(online.status, 0) << online.output;

  server_.Stop();
  // With the server stopped, the stored run expects pull result 200 while still reading a and b
  // from the store.
  const RunResult offline = Client("stored", "200");
  EXPECT_EQ(offline.status, 0) << offline.output;

  ASSERT_TRUE(server_.Restart());
  const size_t before = server_.Pulls().size();
  // After the restart the pull succeeds, and exactly one new pull arrives, carrying the stored
  // context.
  const RunResult resumed = Client("stored", "0");
  EXPECT_EQ(resumed.status, 0) << resumed.output;
  const auto pulls = server_.Pulls();
  ASSERT_EQ(pulls.size(), before + 1);
  EXPECT_FALSE(pulls.back()["context"].asString().empty())
      << "the first pull of a new process sends the stored context";
}

}  // namespace
