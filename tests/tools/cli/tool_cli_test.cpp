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
