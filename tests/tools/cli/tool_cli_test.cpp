// The tools as a user runs them: exit codes and what they print.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/tavo/support/test_support.h"

namespace {

using tavo_test::Child;
using tavo_test::TempDir;

struct Result {
  int code = -1;  // -1: still running at the deadline (then killed)
  std::string out;
};

// Runs a tool to its end; standard error is part of `out`.
Result RunTool(const std::vector<std::string>& argv, int timeout_ms = 30000) {
  Child child(argv, true);
  Result result;
  std::string line;
  while (child.readLine(&line, timeout_ms)) result.out += line + "\n";
  result.code = child.wait(timeout_ms);
  if (result.code == -1) child.kill(SIGKILL);
  return result;
}

// A local server started with a free port, and the port it printed.
struct RunningServer {
  RunningServer(const std::vector<std::string>& argv, const std::string& port_prefix)
      : child(argv, true) {
    std::string line;
    while (child.readLine(&line, 60000)) {
      if (line.rfind(port_prefix, 0) == 0) {
        port = line.substr(line.find_last_of(":=") + 1);
        return;
      }
    }
  }
  ~RunningServer() {
    child.kill(SIGTERM);
    if (child.wait(20000) == -1) child.kill(SIGKILL);
  }
  Child child;
  std::string port;
};

// The four tools share one set of conventions: -h/--help and --version on
// standard output with status 0, a bad command line on standard error with
// a hint and status 2.
TEST(ToolCliTest, HelpVersionAndBadOptionsAreAlike) {
  struct Tool {
    const char* name;
    const char* path;
  };
  const Tool tools[] = {{"vantry-config-server", CONFIG_SERVER_PATH},
                        {"vantry-res-server", RES_SERVER_PATH},
                        {"tavo", TAVO_TOOL_PATH},
                        {"vantry-demo-host", DEMO_HOST_PATH}};
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.name);
    const std::string usage = std::string("usage: ") + tool.name + " ";
    for (const char* help : {"--help", "-h"}) {
      Result result = RunTool({tool.path, help});
      EXPECT_EQ(result.code, 0);
      EXPECT_EQ(result.out.rfind(usage, 0), 0u) << result.out;
      EXPECT_NE(result.out.find("--version"), std::string::npos) << result.out;
    }
    Result version = RunTool({tool.path, "--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string(tool.name) + " " + VANTRY_VERSION_TEXT + "\n");

    const std::string hint = std::string("Try '") + tool.name + " --help' for more information.";
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{tool.path, "--no-such-option"},
          std::vector<std::string>{tool.path, "--help=x"}, std::vector<std::string>{tool.path}}) {
      Result result = RunTool(bad);
      EXPECT_EQ(result.code, 2) << bad.back();
      EXPECT_NE(result.out.find(hint), std::string::npos) << bad.back() << "\n" << result.out;
    }
  }
}

// A second server on a port the first one holds shared it (the HTTP library
// sets SO_REUSEPORT), and clients landed on either at random.
TEST(ToolCliTest, ServersRefuseAPortThatIsTaken) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* port_prefix;
  };
  const Case cases[] = {
      {"config server", {CONFIG_SERVER_PATH, "--state", dir.path() + "/state"}, "port="},
      {"resource server", {RES_SERVER_PATH, "--root", dir.path()}, "url="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningServer first(c.argv, c.port_prefix);
    ASSERT_FALSE(first.port.empty());
    std::vector<std::string> second = c.argv;
    second.insert(second.end(), {"--port", first.port});
    Result result = RunTool(second);
    EXPECT_EQ(result.code, 1) << result.out;
    EXPECT_NE(result.out.find("127.0.0.1:" + first.port + ": the port is already in use"),
              std::string::npos)
        << result.out;
  }
}

}  // namespace
