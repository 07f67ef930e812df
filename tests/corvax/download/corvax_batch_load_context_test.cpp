/*
 * Tests for CorvaxBatchLoadContext. Every registered id's start callback is held until each
 * registered id has either handed in through waitToDownload or been removed. The held callbacks
 * then run in ascending order of the number given with them. An id that was never registered
 * starts at once, and so does any hand-in after the release. The concurrent test checks that each
 * callback runs exactly once and that removed ids never start.
 */
#include "corvax/core/download/corvax_batch_load_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CorvaxBatchLoadContext, HoldsUntilAllHandInThenStartsByOrder) {
  CorvaxBatchLoadContext ctx;
  // The list has a duplicate "a" and an empty id, yet the release comes as soon as a, b and c hand
  // in, so neither adds an id to wait for.
  ctx.registerIds({"a", "b", "c", "a", ""});
  std::vector<std::string> started;
  ctx.waitToDownload("a", 2, [&] { started.push_back("a"); });
  ctx.waitToDownload("b", 0, [&] { started.push_back("b"); });
  EXPECT_TRUE(started.empty());
  ctx.waitToDownload("c", 1, [&] { started.push_back("c"); });
  // The callbacks ran by their numbers: b with 0, c with 1, a with 2.
  EXPECT_EQ(started, (std::vector<std::string>{"b", "c", "a"}));

  // After the release everything starts at once.
  ctx.waitToDownload("a", 5, [&] { started.push_back("late"); });
  EXPECT_EQ(started.back(), "late");
}

TEST(CorvaxBatchLoadContext, UnknownIdsStartAtOnceAndRemoveIdReleases) {
  CorvaxBatchLoadContext ctx;
  ctx.registerIds({"a", "b"});
  std::vector<std::string> started;
  // "stranger" was never registered, so its callback runs within the call instead of waiting for
  // the batch.
  ctx.waitToDownload("stranger", 0, [&] { started.push_back("stranger"); });
  EXPECT_EQ(started, std::vector<std::string>{"stranger"});
  ctx.waitToDownload("a", 0, [&] { started.push_back("a"); });
  // Removing an empty or unknown id releases nothing: "b" is still outstanding, so "a" keeps
  // waiting.
  ctx.removeId("");
  ctx.removeId("zzz");
  EXPECT_EQ(started.size(), 1u);
  ctx.removeId("b");  // the only one that had not handed in
  EXPECT_EQ(started, (std::vector<std::string>{"stranger", "a"}));
}

TEST(CorvaxBatchLoadContext, ConcurrentHandInsStartEachOnce) {
  constexpr int kIds = 32;
  for (int round = 0; round < 20; ++round) {
    CorvaxBatchLoadContext ctx;
    std::vector<std::string> ids;
    for (int i = 0; i < kIds; ++i) ids.push_back("r" + std::to_string(i));
    ctx.registerIds(ids);
    // Atomic because a callback runs on whichever thread completes the batch, not on the thread
    // that handed it in.
    std::vector<std::atomic<int>> starts(kIds);
    std::vector<std::thread> threads;
    for (int i = 0; i < kIds; ++i) {
      threads.emplace_back([&, i] {
        if (i % 5 == 0) {
          ctx.removeId(ids[i]);
        } else {
          // The numbers run from 32 down to 1, opposite to the thread order, so ordering and
          // hand-in timing do not line up.
          ctx.waitToDownload(ids[i], kIds - i, [&, i] { starts[i]++; });
        }
      });
    }
    for (auto& t : threads) t.join();
    // The ids with i % 5 == 0 (0, 5, …, 30: seven of them) were removed and must never start;
    // every other id starts exactly once.
    for (int i = 0; i < kIds; ++i) EXPECT_EQ(starts[i].load(), i % 5 == 0 ? 0 : 1) << i;
  }
}

}  // namespace
