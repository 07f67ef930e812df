// The key index against a plain map: inserts, replacements and erasures in
// random order, with tables small enough that probe runs wrap around.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "tavo/core/coding_error.h"
#include "tavo/core/region_decoder.h"
#include "tavo/core/tavo_index.h"
#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

TEST(TavoIndexTest, AgreesWithAMapThroughRandomPutsAndErasures) {
  for (const size_t keyCount : {5u, 40u, 300u}) {
    SCOPED_TRACE("keys " + std::to_string(keyCount));
    std::mt19937 random(static_cast<unsigned>(keyCount));
    Bytes log = hex("ff ff ff 07");
    TavoIndex index;
    std::map<std::string, EntryLocation> expected;
    size_t expectedBytes = 0;
    for (int step = 0; step < 4000; step++) {
      const std::string key = "key" + std::to_string(random() % keyCount);
      if (random() % 3 == 0) {
        auto found = expected.find(key);
        const bool erased = index.erase(log.data(), log.size(), key);
        EXPECT_EQ(erased, found != expected.end()) << key;
        if (found != expected.end()) {
          expectedBytes -= found->second.headerSize + found->second.valueLength;
          expected.erase(found);
        }
        continue;
      }
      // A new record for the key at the end of the log.
      const Bytes value(1 + random() % 200, static_cast<uint8_t>(step));
      const Bytes bytes = record(key, value);
      EntryLocation location;
      log.insert(log.end(), bytes.begin(), bytes.end());
      ASSERT_TRUE(TavoIndex::locate(log.data(), log.size(),
                                    static_cast<uint32_t>(log.size() - bytes.size()), &location));
      index.put(log.data(), log.size(), location);
      auto old = expected.find(key);
      if (old != expected.end()) expectedBytes -= old->second.headerSize + old->second.valueLength;
      expected[key] = location;
      expectedBytes += location.headerSize + location.valueLength;
    }
    ASSERT_EQ(index.size(), expected.size());
    EXPECT_EQ(index.liveBytes(), expectedBytes);
    for (size_t k = 0; k < keyCount; k++) {
      const std::string key = "key" + std::to_string(k);
      EntryLocation location;
      const bool found = index.find(log.data(), log.size(), key, &location);
      auto want = expected.find(key);
      ASSERT_EQ(found, want != expected.end()) << key;
      if (found) {
        EXPECT_EQ(location.offset, want->second.offset) << key;
      }
    }
    EXPECT_EQ(index.entries(log.data(), log.size()).size(), expected.size());
  }
}

// A load decodes records a batch at a time and puts them after: the records
// before a removal, at a batch's end, before the log's end and before a
// damaged record must all count, and records whose lengths take two bytes
// (decoded by the general rules) must agree with the common one-byte ones.
TEST(TavoIndexTest, DecodingALogAgreesWithAMapAndKeepsWhatPrecedesAFault) {
  std::mt19937 random(7);
  Bytes log = hex("ff ff ff 07");
  std::map<std::string, size_t> expected;  // key -> offset of its live record
  for (int step = 0; step < 3000; step++) {
    const std::string key = "key" + std::to_string(random() % 500);
    // Runs of puts longer and shorter than the delay between removals.
    const bool removal = random() % (step % 2 == 0 ? 5 : 40) == 0;
    const size_t valueSize = random() % 10 == 0 ? 128 + random() % 200 : 1 + random() % 30;
    const Bytes bytes = record(key, removal ? Bytes() : Bytes(valueSize, 'v'));
    if (removal) {
      expected.erase(key);
    } else {
      expected[key] = log.size();
    }
    log.insert(log.end(), bytes.begin(), bytes.end());
  }
  auto agrees = [&expected](const TavoIndex& index, const Bytes& region) {
    ASSERT_EQ(index.size(), expected.size());
    for (const auto& [key, offset] : expected) {
      EntryLocation location;
      ASSERT_TRUE(index.find(region.data(), region.size(), key, &location)) << key;
      EXPECT_EQ(location.offset, offset) << key;
    }
  };
  TavoIndex whole;
  RegionDecoder::decodeMap(&whole, log.data(), log.size());
  agrees(whole, log);

  // Three good records, then one whose key length takes two bytes.
  const size_t tailStart = log.size();
  for (const char* key : {"tail1", "tail2", "tail3"}) {
    const Bytes bytes = record(key, Bytes(4, 't'));
    expected[key] = log.size();
    log.insert(log.end(), bytes.begin(), bytes.end());
  }
  const Bytes bad = hex("81 00 6b 01 01");
  log.insert(log.end(), bad.begin(), bad.end());
  EXPECT_THROW(RegionDecoder::decodeTail(&whole, log.data(), log.size(), tailStart), CodingError);
  agrees(whole, log);
  // A whole load of a damaged log changes nothing, also when the damage lies
  // in its first batch.
  TavoIndex untouched;
  EXPECT_THROW(RegionDecoder::decodeMap(&untouched, log.data(), log.size()), CodingError);
  EXPECT_TRUE(untouched.empty());
  Bytes early = hex("ff ff ff 07");
  early.insert(early.end(), bad.begin(), bad.end());
  early.insert(early.end(), log.begin() + 4, log.end());
  EXPECT_THROW(RegionDecoder::decodeMap(&untouched, early.data(), early.size()), CodingError);
  EXPECT_TRUE(untouched.empty());
}

// Writers give every length its shortest form, but the load takes a value
// length in up to ten bytes, as the record reader reads it. Whatever a load
// takes must be found again, listed and located (compaction locates every
// live record); whatever it refuses must fail the load.
TEST(TavoIndexTest, WhatALoadAcceptsIsFoundAgain) {
  struct Case {
    const char* valueLength;  // the record "k" -> 2 bytes, this length's encoding
    bool loads;
  };
  const Case cases[] = {
      {"02", true},
      {"82 00", true},
      {"82 80 80 80 00", true},
      {"82 80 80 80 80 00", true},
      {"82 80 80 80 80 80 80 80 80 00", true},
      {"82 80 80 80 80 80 80 80 80 80 00", false},
      {"fe ff ff ff 0f", false},  // negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valueLength);
    Bytes log = hex("ff ff ff 07");
    const Bytes before = record("a", hex("01"));
    log.insert(log.end(), before.begin(), before.end());
    const size_t offset = log.size();
    const Bytes odd = hex(std::string("01 6b ") + c.valueLength + " 05 06");
    log.insert(log.end(), odd.begin(), odd.end());
    const Bytes after = record("z", hex("03"));
    log.insert(log.end(), after.begin(), after.end());

    TavoIndex index;
    if (!c.loads) {
      EXPECT_THROW(RegionDecoder::decodeMap(&index, log.data(), log.size()), CodingError);
      continue;
    }
    RegionDecoder::decodeMap(&index, log.data(), log.size());
    ASSERT_EQ(index.size(), 3u);
    EntryLocation location;
    ASSERT_TRUE(index.find(log.data(), log.size(), "k", &location));
    EXPECT_EQ(location.offset, offset);
    EXPECT_EQ(location.valueLength, 2u);
    EXPECT_EQ(location.headerSize + location.valueLength, odd.size());
    ASSERT_TRUE(index.find(log.data(), log.size(), "z", &location));
    EXPECT_EQ(index.entries(log.data(), log.size()).size(), 3u);
    EXPECT_EQ(index.liveBytes(), log.size() - 4);
  }
}

TEST(TavoIndexTest, RecordsThatDoNotFitTheRegionAreNotLocated) {
  const Bytes good = record("k", hex("01 02 03"));
  EntryLocation location;
  EXPECT_TRUE(TavoIndex::locate(good.data(), good.size(), 0, &location));
  EXPECT_EQ(location.headerSize, 3u);
  EXPECT_EQ(location.valueLength, 3u);
  EXPECT_FALSE(TavoIndex::locate(good.data(), good.size() - 1, 0, &location));
  EXPECT_FALSE(TavoIndex::locate(good.data(), good.size(), 1, &location));
  const Bytes overlong = hex("81 00 6b 01 01");  // key length 1 written in two bytes
  EXPECT_FALSE(TavoIndex::locate(overlong.data(), overlong.size(), 0, &location));
}

}  // namespace
}  // namespace tavo_test
