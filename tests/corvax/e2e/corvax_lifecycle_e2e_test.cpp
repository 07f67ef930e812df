// Hubs created and destroyed while their loads run: every load that was
// started ends exactly once, also when its hub went away underneath it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corvax/corvax_center.h"
#include "tests/corvax/support/corvax_hub_env.h"
#include "tests/corvax/support/gate.h"

namespace {

using corvax_test::HubEnv;
using corvax_test::LoadProbe;

TEST(CorvaxLifecycleE2E, DestroyWithLoadsInFlightEndsEveryLoadExactlyOnce) {
  HubEnv env;
  std::mt19937 random(20261213);
  std::vector<std::shared_ptr<LoadProbe>> probes;
  std::map<int32_t, int> codes;
  // A sanitizer slows each hub's start ten-fold; fewer rounds keep the run
  // to seconds there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 8;
#else
  constexpr int kRounds = 30;
#endif
  constexpr int kLoadsPerRound = 8;
  for (int round = 0; round < kRounds; ++round) {
    // Fresh resources each round, so every load has a download ahead of it.
    std::vector<CorvaxConfigItem> items;
    for (int i = 0; i < kLoadsPerRound; ++i) {
      items.push_back(env.fileItem("r" + std::to_string(round) + "_" + std::to_string(i), 1,
                                   std::string(64 * 1024, static_cast<char>('a' + i))));
    }
    env.publish(items);
    std::shared_ptr<Corvax> hub = env.hub();
    ASSERT_TRUE(hub);
    for (int i = 0; i < kLoadsPerRound; ++i) {
      auto probe = std::make_shared<LoadProbe>();
      probes.push_back(probe);
      const std::string& id = items[static_cast<size_t>(i)].id;
      switch (i % 4) {
        case 0:
          hub->loadWithId(id, probe->progress(), probe->completion());
          break;
        case 1:
          hub->loadLatestWithId(id, probe->progress(), probe->completion());
          break;
        case 2:
          hub->loadRealtimeLatestWithId(id, probe->progress(), probe->completion());
          break;
        default:
          hub->preloadLatestWithId(id, probe->progress(), probe->completion());
          break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 101));
    hub.reset();
    CorvaxCenter::sharedInstance().destorySDK();
  }

  auto unanswered = [&] {
    size_t count = 0;
    for (const auto& probe : probes) count += probe->calls() == 0 ? 1 : 0;
    return count;
  };
  pollUntil([&] { return unanswered() == 0; }, std::chrono::seconds(60));
  EXPECT_EQ(unanswered(), 0U) << "of " << probes.size() << " loads";
  // Late second deliveries would arrive now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (const auto& probe : probes) {
    EXPECT_LE(probe->calls(), 1);
    if (probe->calls() != 1) continue;
    if (probe->success()) {
      EXPECT_TRUE(probe->model());
      continue;
    }
    ASSERT_TRUE(probe->error());
    // Nothing else fails here: a load either finished before its hub went
    // away or heard that it did.
    EXPECT_EQ(probe->error()->code(), 1011) << probe->error()->message();
    ++codes[probe->error()->code()];
  }
  for (const auto& entry : codes) {
    std::printf("ended with code %d: %d loads\n", entry.first, entry.second);
  }
}

}  // namespace
