// Writer processes killed at random moments, compactions included: no write
// they acknowledged may be lost, and no acknowledged removal undone.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>

#include "tests/tavo/support/churn_schedule.h"
#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

struct KillCase {
  const char* name;
  int writers;
  size_t minSize;
  size_t maxSize;
};

void PrintTo(const KillCase& c, std::ostream* out) {
  *out << c.name;
}

// On a memory file system the rewrite's flushes cost nothing, so the writer
// spends most of a rewrite copying, and kills land there far more often.
std::string memoryBackedBase() {
  struct stat info = {};
  return stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "";
}

class KillTest : public StoreTest, public ::testing::WithParamInterface<KillCase> {
 protected:
  void SetUp() override { Tavo::initializeTavo(root_.path(), TavoLogWarning, log_.handler()); }

  TempDir root_{memoryBackedBase()};
};

// What the acknowledged operations of one writer leave in the store, and the
// keys of the one operation that was under way when it died.
struct Expectation {
  std::map<std::string, std::optional<std::string>> keys;  // nullopt: removed
  std::set<std::string> uncertain;
};

void applyAcknowledged(const std::string& prefix, size_t acknowledged, const KillCase& c,
                       Expectation* out) {
  for (size_t i = 0; i <= acknowledged; i++) {
    const ChurnOp op = churnOp(i);
    const bool inFlight = i == acknowledged;
    for (size_t k : op.keys) {
      const std::string key = churnKey(prefix, k);
      if (inFlight) {
        out->uncertain.insert(key);
      } else if (op.remove) {
        out->keys[key] = std::nullopt;
      } else {
        out->keys[key] = churnValue(prefix, k, c.minSize, c.maxSize);
      }
    }
  }
}

TEST_P(KillTest, NoAcknowledgedWriteIsLost) {
  const KillCase& c = GetParam();
  constexpr int kRounds = 4;
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  const std::string id = uniqueID(std::string("kill_") + c.name);
  Tavo* tavo = Tavo::tavoWithID(id);
  ASSERT_TRUE(tavo->setString("before", "first"));  // loaded before any kill
  Expectation expected;
  expected.keys["first"] = "before";

  for (int round = 0; round < kRounds; round++) {
    std::vector<std::unique_ptr<Child>> writers;
    std::vector<std::string> prefixes;
    for (int w = 0; w < c.writers; w++) {
      prefixes.push_back("r" + std::to_string(round) + "w" + std::to_string(w));
      writers.push_back(std::make_unique<Child>(
          std::vector<std::string>{helperPath(), "churn", root_.path(), id, prefixes.back(),
                                   std::to_string(c.minSize), std::to_string(c.maxSize)}));
    }
    std::vector<long> acknowledged(writers.size(), -1);
    std::string line;
    for (size_t w = 0; w < writers.size(); w++) {
      ASSERT_TRUE(writers[w]->readLine(&line)) << "writer " << w << " did not start";
      acknowledged[w] = std::stol(line);
    }
    // Keep reading so that no writer blocks on a full pipe, then kill.
    const auto killAt = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::uniform_int_distribution<>(50, 600)(random));
    while (std::chrono::steady_clock::now() < killAt) {
      for (size_t w = 0; w < writers.size(); w++) {
        while (writers[w]->readLine(&line, 1)) acknowledged[w] = std::stol(line);
      }
    }
    for (auto& writer : writers) writer->kill(SIGKILL);
    for (size_t w = 0; w < writers.size(); w++) {
      while (writers[w]->readLine(&line, 5000)) acknowledged[w] = std::stol(line);
      ASSERT_EQ(writers[w]->wait(), 128 + SIGKILL) << "writer " << w << " ended by itself";
      applyAcknowledged(prefixes[w], static_cast<size_t>(acknowledged[w] + 1), c, &expected);
    }

    // The store object of this process was loaded before the kill, so this
    // also covers noticing a rewrite that another process left half done.
    size_t lost = 0;
    size_t resurrected = 0;
    std::string firstFault;
    for (const auto& [key, value] : expected.keys) {
      if (expected.uncertain.count(key) != 0) continue;
      std::string stored;
      const bool present = tavo->getString(key, stored);
      if (value && (!present || stored != *value)) {
        lost++;
        if (firstFault.empty()) firstFault = "lost " + key;
      } else if (!value && present) {
        resurrected++;
        if (firstFault.empty()) firstFault = "resurrected " + key;
      }
    }
    EXPECT_EQ(lost, 0u) << "round " << round << ", " << expected.keys.size() << " keys; "
                        << firstFault;
    EXPECT_EQ(resurrected, 0u) << "round " << round << "; " << firstFault;
    if (lost + resurrected > 0) return;
    // Whatever the dying writer was doing is settled now, one way or the other.
    for (const std::string& key : expected.uncertain) {
      std::string stored;
      if (tavo->getString(key, stored)) {
        expected.keys[key] = stored;
      } else {
        expected.keys[key] = std::nullopt;
      }
    }
    expected.uncertain.clear();
  }
  std::string why;
  EXPECT_TRUE(Tavo::checkFiles(id, &why)) << why;
  // How often a kill landed inside a rewrite (varies from run to run).
  RecordProperty("rewrites_finished_after_kill",
                 static_cast<int>(log_.count("finishing a rewrite of the log")));
}

// Reads in multi-process mode take no file lock while nothing changed; they
// must still never return a torn value, nor one older than a write another
// process saw return, while that process keeps rewriting the whole log.
TEST_F(KillTest, ReadsNeverSeeTornOrStaleValuesWhileAnotherProcessRewrites) {
  const std::string id = uniqueID("hot");
  std::shared_ptr<Tavo> tavo = Tavo::sharedTavoWithID(id);
  Child writer({helperPath(), "hot", root_.path(), id});
  std::string line;
  ASSERT_TRUE(writer.readLine(&line)) << "writer did not start";
  long acknowledged = std::stol(line);
  size_t reads = 0;
  size_t torn = 0;
  size_t stale = 0;
  std::string firstFault;
  // Two seconds at least; up to ten where reads are slow (Wine).
  const auto start = std::chrono::steady_clock::now();
  auto running = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return elapsed < std::chrono::seconds(2) || (reads < 200 && elapsed < std::chrono::seconds(10));
  };
  while (running()) {
    // Catching up is bounded: where reading the pipe is as slow as the
    // writer (Wine), draining it to the end left no time for reads.
    const auto drainEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < drainEnd && writer.readLine(&line, 1)) {
      acknowledged = std::stol(line);
    }
    const long before = acknowledged;
    std::string value;
    ASSERT_TRUE(tavo->getString("hot", value));
    reads++;
    const long index = hotValueIndex(value);
    if (index < 0) {
      torn++;
      if (firstFault.empty()) firstFault = "torn: " + value.substr(0, 40);
    } else if (index < before) {
      stale++;
      if (firstFault.empty()) {
        firstFault = "stale: read " + std::to_string(index) + " after " + std::to_string(before);
      }
    }
  }
  writer.kill(SIGKILL);
  EXPECT_EQ(torn, 0u) << firstFault;
  EXPECT_EQ(stale, 0u) << firstFault;
  EXPECT_GT(reads, 10u);
  EXPECT_GT(acknowledged, 10) << "the writer barely ran";
}

INSTANTIATE_TEST_SUITE_P(
    Writers, KillTest,
    ::testing::Values(KillCase{"OneSmall", 1, 20, 200}, KillCase{"OneLarge", 1, 3000, 7000},
                      KillCase{"TwoSmall", 2, 20, 200}, KillCase{"TwoLarge", 2, 3000, 7000}),
    [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavo_test
