// Exit is safe whatever the hub is doing: a host that exits while several
// large loads are being checked (MD5 inside OpenSSL on the hub's queues)
// never crashes in OpenSSL's exit clean-up.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/corvax/kv/child_process.h"
#include "tests/corvax/support/corvax_hub_env.h"

namespace {

using corvax_test::HubEnv;

constexpr std::chrono::seconds kChildWait{120};

std::string describe(int status) {
  if (status == -1) return "did not end";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// Runs the exiting host `runs` times on these resources; every run must get
// to its exit and end with status 0.
void exitWhileChecking(HubEnv& env, const std::vector<std::string>& ids, const char* stage,
                       int runs) {
  for (int run = 0; run < runs; ++run) {
    std::vector<std::string> command = env.childCommand(CORVAX_EXIT_HOST, "");
    command.back() = std::to_string(run);  // the seed takes the resource's place
    command.emplace_back(stage);
    command.insert(command.end(), ids.begin(), ids.end());
    corvax_test::ChildProcess host(command);
    ASSERT_TRUE(host.started());
    EXPECT_TRUE(host.waitForLine("exiting", kChildWait)) << stage << " run " << run;
    const int status = host.waitExit(kChildWait);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << stage << " run " << run << ": " << describe(status);
  }
}

TEST(CorvaxExitE2E, ExitWhileLargeLoadsAreCheckedNeverCrashes) {
  // The hosts overwrite memory as it is freed (glibc, and ASan's allocator
  // in that build): OpenSSL state used after its clean-up then crashes at
  // once instead of reading stale bytes that happen to still work. They exit
  // on purpose with loads in flight, whose buffers are still in use by their
  // threads then: that is no leak, so the leak check at exit is off for them.
  ::setenv("MALLOC_PERTURB_", "165", 1);
  const char* asan = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS",
           (std::string(asan != nullptr ? asan : "") +
            ":max_free_fill_size=65536:free_fill_byte=165:detect_leaks=0")
               .c_str(),
           1);
  HubEnv env;
  std::vector<CorvaxConfigItem> items;
  std::vector<std::string> files;
  std::vector<std::string> archives;
  for (int i = 0; i < 3; ++i) {
    // Large single files: one long digest each.
    const std::string file = "large_" + std::to_string(i);
    std::string content(32 << 20, static_cast<char>('a' + i));
    content[static_cast<size_t>(i)] = 'x';
    items.push_back(env.fileItem(file, 1, content));
    files.push_back(file);
    // Archives of many files: a digest begun and ended for each.
    std::map<std::string, std::string> inner;
    for (int f = 0; f < 2000; ++f) {
      inner["f" + std::to_string(f) + ".bin"] =
          std::string(8 << 10, static_cast<char>('a' + (f + i) % 26)) + std::to_string(f);
    }
    const std::string archive = "pack_" + std::to_string(i);
    items.push_back(env.zipItem(archive, 1, inner));
    archives.push_back(archive);
  }
  env.publish(items);
  exitWhileChecking(env, files, "0.8", 4);
  exitWhileChecking(env, archives, "0.95", 8);
}

}  // namespace
