// Making room, compaction, clear-all, trim and the expiry filter.
#include <gtest/gtest.h>

#include <ctime>

#include "tavo/core/growth_rule.h"
#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

using MaintenanceTest = StoreTest;

// A record of exactly `size` bytes for a two-byte key (2-byte value varints).
std::string valueForRecordSize(size_t size) {
  return std::string(size - 1 - 2 - 2 - 2, 'v');
}

TEST_F(MaintenanceTest, FirstWriteRewritesWithoutSyncAndGrowthDoublesWithRoomForMore) {
  Tavo* tavo = open("double");
  ASSERT_TRUE(tavo->setString(valueForRecordSize(300), "k0"));
  EXPECT_EQ(tavo->stat().sequence, 1u);
  EXPECT_FALSE(log_.contains("Tavo::sync"));
  for (int i = 1; i < 10; i++) {
    ASSERT_TRUE(tavo->setString(valueForRecordSize(300), "k" + std::to_string(i)));
  }
  ASSERT_EQ(tavo->actualSize(), 3004u);  // 10 live records of 300 bytes
  ASSERT_EQ(tavo->totalSize(), 4096u);

  // needed = 3004 + 4 + 1200 = 4208; future = min(ceil(4208 / 11) * 8, 4208 / 2) = 2104.
  ASSERT_TRUE(tavo->setString(valueForRecordSize(1200), "kA"));
  EXPECT_TRUE(
      log_.contains("extending [" + tavo->tavoID() +
                    "] file size from 4096 to 8192, incoming size:1200, future usage:2104"));
  EXPECT_EQ(tavo->totalSize(), 8192u);
  EXPECT_EQ(readBytes(dataPath(tavo->tavoID())).size(), 8192u);
  EXPECT_EQ(tavo->stat().sequence, 2u);
  EXPECT_EQ(tavo->count(), 11u);
  EXPECT_TRUE(Tavo::checkFiles(tavo->tavoID(), nullptr));
}

// One large value grows the file by what it needs plus at most a half (a
// small file: the next power of two above that), not by room for eight more
// like it; growth stops at what 32-bit offsets reach,
// and a log that cannot fit is refused before the file grows.
TEST_F(MaintenanceTest, GrowthIsBoundedByWhatIsNeededAndByTheOffsetLimit) {
  Tavo* tavo = open("large");
  ASSERT_TRUE(tavo->setString("small", "s"));
  const std::string large(3 << 20, 'x');
  ASSERT_TRUE(tavo->setString(large, "big"));
  const size_t needed = tavo->actualSize() + 4;
  EXPECT_GE(tavo->totalSize(), needed);
  // A small file doubles past what is needed plus the reserve, no further.
  EXPECT_LE(tavo->totalSize(), 2 * (needed + needed / 2)) << "grew far past what is needed";
  EXPECT_EQ(readBytes(dataPath(tavo->tavoID())).size(), tavo->totalSize());
  std::string value;
  ASSERT_TRUE(tavo->getString("big", value));
  EXPECT_EQ(value.size(), large.size());

  constexpr size_t kMiB = size_t{1} << 20;
  constexpr size_t kGiB = size_t{1} << 30;
  struct Case {
    const char* name;
    size_t fileSize;
    size_t needed;
    size_t count;
    size_t atLeast;
    size_t atMost;  // 0: refused
  };
  const Case cases[] = {
      {"500 MB value in a new store", 4096, 500 * kMiB, 2, 500 * kMiB, 750 * kMiB + 4096},
      {"64 MB value in a new store", 4096, 64 * kMiB, 2, 64 * kMiB, 96 * kMiB + 4096},
      {"small records still double", 8192, 8000, 40, 16384, 16384},
      {"near the limit stops at 4 GiB", 3 * kGiB, 3 * kGiB + 10, 5, 3 * kGiB + 10, 4 * kGiB},
      {"past the limit is refused", 3 * kGiB, 4 * kGiB, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t reserve = GrowthRule::reserve(c.needed, c.count);
    EXPECT_LE(reserve, c.needed / 2);
    const size_t target = GrowthRule::targetSize(c.fileSize, c.needed, reserve);
    EXPECT_GE(target, c.atLeast);
    EXPECT_LE(target, c.atMost);
    EXPECT_EQ(target % 4096, 0u);
  }
}

TEST_F(MaintenanceTest, CompactionDropsStaleRecordsAndKeepsValues) {
  // Overwrites leave gaps between live records; each rewrite must close them
  // and keep the log's order (few keys and enough for the order to be sorted
  // digit by digit).
  struct Case {
    int keys;
    size_t largestFile;
  };
  for (const Case& c : {Case{10, 8192}, Case{600, 131072}}) {
    SCOPED_TRACE("keys " + std::to_string(c.keys));
    Tavo* tavo = open("compact" + std::to_string(c.keys));
    const int rounds = c.keys == 10 ? 200 : 12;
    for (int round = 0; round < rounds; round++) {
      for (int k = 0; k < c.keys; k++) {
        ASSERT_TRUE(tavo->setString(
            std::string(50, static_cast<char>('a' + k % 26)) + std::to_string(round),
            "key" + std::to_string(k)));
      }
    }
    EXPECT_LE(tavo->totalSize(), c.largestFile);
    EXPECT_GT(tavo->stat().sequence, 2u);
    tavo->clearMemoryCache();
    for (int k = 0; k < c.keys; k++) {
      std::string value;
      ASSERT_TRUE(tavo->getString("key" + std::to_string(k), value));
      EXPECT_EQ(value,
                std::string(50, static_cast<char>('a' + k % 26)) + std::to_string(rounds - 1));
    }
  }
}

TEST_F(MaintenanceTest, TrimHalvesWhileTwiceTheLogStillFits) {
  Tavo* tavo = open("trim");
  for (int i = 0; i < 24; i++) {
    ASSERT_TRUE(tavo->setString(std::string(2000, 'x'), "big" + std::to_string(i)));
  }
  ASSERT_EQ(tavo->totalSize(), 65536u);
  std::vector<std::string> drop;
  for (int i = 3; i < 24; i++) drop.push_back("big" + std::to_string(i));
  tavo->removeValuesForKeys(drop);
  ASSERT_GT(tavo->actualSize() + 4, 4096u);  // 16384 > 2 x (A + 4) >= 8192
  ASSERT_LT((tavo->actualSize() + 4) * 2, 16384u);

  tavo->trim();
  EXPECT_TRUE(log_.contains("trimming " + tavo->tavoID() + " from 65536 to 8192"));
  EXPECT_EQ(tavo->totalSize(), 8192u);
  EXPECT_EQ(readBytes(dataPath(tavo->tavoID())).size(), 8192u);
  EXPECT_EQ(tavo->count(), 3u);
  ASSERT_TRUE(tavo->setInt32(1, "after"));
  tavo->clearMemoryCache();
  EXPECT_EQ(tavo->count(), 4u);

  log_.clear();
  tavo->trim();
  EXPECT_TRUE(log_.contains("there's no need to trim " + tavo->tavoID()));
}

TEST_F(MaintenanceTest, ClearAllShrinksAndPublishes) {
  Tavo* tavo = open("clear");
  tavo->clearAll();
  EXPECT_TRUE(log_.contains("nothing to clear for [" + tavo->tavoID() + "]"));
  EXPECT_EQ(readMeta(metaPath(tavo->tavoID())).sequence, 0u);

  for (int i = 0; i < 8; i++)
    ASSERT_TRUE(tavo->setString(std::string(1500, 'c'), std::to_string(i)));
  ASSERT_GE(tavo->totalSize(), 16384u);
  const uint32_t sequence = tavo->stat().sequence;
  tavo->clearAll();
  EXPECT_EQ(tavo->count(), 0u);
  EXPECT_EQ(readBytes(dataPath(tavo->tavoID())).size(), 4096u);
  MetaView meta = readMeta(metaPath(tavo->tavoID()));
  EXPECT_EQ(meta.actualSize, 0u);
  EXPECT_EQ(meta.crcDigest, 0u);
  EXPECT_EQ(meta.sequence, sequence + 1);
  Bytes raw = readBytes(metaPath(tavo->tavoID()));
  EXPECT_NE(Bytes(raw.begin() + 12, raw.begin() + 28), Bytes(16, 0));  // a fresh iv
  ASSERT_TRUE(tavo->setInt32(1, "again"));
  EXPECT_EQ(tavo->count(), 1u);
}

TEST_F(MaintenanceTest, MakingRoomFiltersExpiredKeysOutOfTheRewrite) {
  const std::string id = uniqueID("filter");
  const uint32_t past = static_cast<uint32_t>(time(nullptr)) - 10;
  HandMadeStore store;
  store.region = hex("ff ff ff 07");
  for (int i = 0; i < 5; i++) {
    Bytes value(100, 'e');
    value[0] = 95;  // inner length 95, then due time
    putLE32(&value, 96, past);
    Bytes rec = record("gone" + std::to_string(i), value);
    store.region.insert(store.region.end(), rec.begin(), rec.end());
  }
  Bytes keep = record("keep", hex("07 00 00 00 00"));
  store.region.insert(store.region.end(), keep.begin(), keep.end());
  store.flags = 1;
  store.write(dataPath(id));

  Tavo* tavo = Tavo::tavoWithID(id);
  ASSERT_EQ(tavo->totalSize(), 4096u);
  // Too big for the space left: making room filters, then rewrites.
  ASSERT_TRUE(tavo->setString(std::string(3800, 'n'), "new"));
  EXPECT_TRUE(log_.contains("deleted 5 expired keys inside [" + id + "]"));
  EXPECT_TRUE(log_.contains("deleting expired key [gone0], due date " + std::to_string(past)));
  Bytes data = readBytes(dataPath(id));
  const std::string text(data.begin(), data.begin() + 4 + tavo->actualSize());
  EXPECT_EQ(text.find("gone"), std::string::npos);
  EXPECT_EQ(tavo->getInt32("keep"), 7);
  EXPECT_EQ(tavo->count(), 2u);
}

}  // namespace
}  // namespace tavo_test
