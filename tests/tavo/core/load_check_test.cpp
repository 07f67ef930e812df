// Load checks and their fallbacks, and damaged files that must never crash.
#include <gtest/gtest.h>

#include <random>

#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

class LoadCheckTest : public StoreTest {
 protected:
  // placeholder + a, confirmed at sequence 5; then b appended.
  HandMadeStore twoStep() {
    HandMadeStore store;
    store.region = hex("ff ff ff 07");
    Bytes a = record("a", hex("01"));
    store.region.insert(store.region.end(), a.begin(), a.end());
    // lastActualSize is taken after a is appended, so the confirmed pair covers the leading bytes
    // plus a, while the full log also holds b. Each test sets keepCRC or keepLastActualCRC next to
    // a digest it wants written as given; the first test relies on the digest it leaves alone
    // matching.
    store.lastActualSize = static_cast<uint32_t>(store.region.size());
    Bytes b = record("b", hex("02"));
    store.region.insert(store.region.end(), b.begin(), b.end());
    store.sequence = 5;
    return store;
  }
};

TEST_F(LoadCheckTest, DigestMismatchWithGoodConfirmedPairLoadsShorterLog) {
  const std::string id = uniqueID("confirmed");
  HandMadeStore store = twoStep();
  // A wrong full digest with a good pair makes the load fall back to the pair's size, so b is lost
  // and a stays.
  store.crcDigest = 12345;
  store.keepCRC = true;
  store.write(dataPath(id));

  Tavo* tavo = Tavo::tavoWithID(id);
  EXPECT_TRUE(tavo->containsKey("a"));
  EXPECT_FALSE(tavo->containsKey("b"));
  EXPECT_TRUE(log_.contains("check crc [" + id + "] fail"));
  // The meta is rewritten to the pair's size and digest, the sequence stays at 5, and the files
  // then pass checkFiles.
  MetaView meta = readMeta(metaPath(id));
  EXPECT_EQ(meta.actualSize, store.lastActualSize);
  EXPECT_EQ(meta.crcDigest, crc(store.region, 0, store.lastActualSize));
  EXPECT_EQ(meta.sequence, 5u);
  EXPECT_TRUE(Tavo::checkFiles(id, nullptr));
}

TEST_F(LoadCheckTest, MismatchEverywhereDiscardsAndBumpsSequence) {
  const std::string id = uniqueID("discard");
  HandMadeStore store = twoStep();
  store.crcDigest = 12345;
  store.keepCRC = true;
  // With both digests wrong, neither size in the meta can be trusted.
  store.lastActualCRC = 999;
  store.keepLastActualCRC = true;
  store.write(dataPath(id));

  std::string why;
  // checkFiles reports the failure without a load, and why names both failed checks.
  EXPECT_FALSE(Tavo::checkFiles(id, &why));
  EXPECT_NE(why.find("check crc [" + id + "] fail"), std::string::npos) << why;
  EXPECT_NE(why.find("lastActualCRC 999"), std::string::npos) << why;

  Tavo* tavo = Tavo::tavoWithID(id);
  EXPECT_EQ(tavo->count(), 0u);
  EXPECT_TRUE(log_.contains("recover strategic for [" + id + "] is 0"));
  // With both checks failed the log is discarded: size and digest become 0, and the sequence rises
  // from 5 to 6.
  MetaView meta = readMeta(metaPath(id));
  EXPECT_EQ(meta.actualSize, 0u);
  EXPECT_EQ(meta.crcDigest, 0u);
  EXPECT_EQ(meta.sequence, 6u);
  // The store keeps working after a discard.
  ASSERT_TRUE(tavo->setInt32(3, "c"));
  EXPECT_EQ(tavo->getInt32("c"), 3);
}

TEST_F(LoadCheckTest, DoubtfulMetaVersionBecomesThreeWithoutFlags) {
  const std::string id = uniqueID("specious");
  HandMadeStore store = twoStep();
  // Version 7 with every flag set is logged as specious. The records still load (two keys), but
  // the meta is lowered to version 3 with its flags cleared.
  store.version = 7;
  store.flags = 0xff;
  store.write(dataPath(id));

  Tavo* tavo = Tavo::tavoWithID(id);
  EXPECT_EQ(tavo->count(), 2u);
  EXPECT_TRUE(log_.contains("meta file [" + id + "] in specious state, version 7, flags 0xff"));
  MetaView meta = readMeta(metaPath(id));
  EXPECT_EQ(meta.version, 3u);
  EXPECT_EQ(meta.flags, 0u);
  // The next write raises it to the current version.
  ASSERT_TRUE(tavo->setInt32(1, "c"));
  EXPECT_EQ(readMeta(metaPath(id)).version, 4u);
}

TEST_F(LoadCheckTest, OldStyleSizeFallbackAcceptsMatchingSizeWord) {
  const std::string id = uniqueID("oldstyle");
  HandMadeStore store = twoStep();
  const uint32_t full = static_cast<uint32_t>(store.region.size());
  store.crcDigest = crc(store.region, 0, full);
  store.keepCRC = true;
  // The digest covers the full log but the meta size is 4 bytes short, so the first check fails.
  // The data file's size word matches the digest's extent, and the load takes that size.
  store.actualSize = full - 4;  // meta size stale, digest and size word current
  store.oldStyleSize = full;
  store.write(dataPath(id));

  Tavo* tavo = Tavo::tavoWithID(id);
  EXPECT_EQ(tavo->count(), 2u);
  EXPECT_TRUE(log_.contains("looks like [" + id + "] been downgrade & upgrade again"));
  MetaView meta = readMeta(metaPath(id));
  // The meta is rewritten to the size word's value, and the sequence remains 5.
  EXPECT_EQ(meta.actualSize, full);
  EXPECT_EQ(meta.sequence, 5u);
}

TEST_F(LoadCheckTest, VersionBelowThreeTrustsTheSizeWord) {
  const std::string id = uniqueID("v2");
  HandMadeStore store = twoStep();
  store.version = 2;
  store.actualSize = 1;  // ignored below version 3
  // Below version 3 the data file's size word gives the length, and the digest is checked over
  // that length.
  store.oldStyleSize = static_cast<uint32_t>(store.region.size());
  store.crcDigest = crc(store.region, 0, store.region.size());
  store.keepCRC = true;
  store.write(dataPath(id));
  Tavo* tavo = Tavo::tavoWithID(id);
  EXPECT_EQ(tavo->count(), 2u);
}

// Every kind of damage to either file: the load must not crash and must end
// as the checks decide; the store must stay usable.
enum class Damage { kTruncate, kGrow, kZero, kRandom };
// One parameter set: which file to damage, how to damage it, and how many keys the load must keep.
struct DamageCase {
  bool meta;
  Damage damage;
  size_t keysAfterLoad;  // 3 = all kept, 0 = discarded
};

class DamageTest : public StoreTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, LoadsAsTheChecksSay) {
  const DamageCase& c = GetParam();
  // A good store written by the engine, then copied under a new ID and damaged.
  Tavo* source = open("src");
  ASSERT_TRUE(source->setString(std::string(200, 'v'), "one"));
  ASSERT_TRUE(source->setInt32(2, "two"));
  ASSERT_TRUE(source->setDouble(3.5, "three"));
  const std::string id = uniqueID("damaged");
  writeBytes(dataPath(id), readBytes(dataPath(source->tavoID())));
  writeBytes(metaPath(id), readBytes(metaPath(source->tavoID())));

  const std::string target = c.meta ? metaPath(id) : dataPath(id);
  Bytes bytes = readBytes(target);
  // A fixed seed damages the bytes the same way on every run.
  std::mt19937 random(7);
  switch (c.damage) {
    case Damage::kTruncate:
      // The data file cut to 100 bytes loses part of the 200-byte string record, so that case
      // expects a discard. The meta cut to 10 bytes is expected to keep all three keys.
      bytes.resize(c.meta ? 10 : 100);
      break;
    case Damage::kGrow:
      // Appending 5000 random bytes past the end of either file is expected to leave all three
      // keys.
      for (int i = 0; i < 5000; i++) bytes.push_back(static_cast<uint8_t>(random()));
      break;
    case Damage::kZero:
      std::fill(bytes.begin(), bytes.end(), 0);
      break;
    case Damage::kRandom:
      for (auto& b : bytes) b = static_cast<uint8_t>(random());
      break;
  }
  writeBytes(target, bytes);

  Tavo* tavo = Tavo::tavoWithID(id);
  EXPECT_EQ(tavo->count(), c.keysAfterLoad);
  // Every getter runs on every surviving key, whatever its type, and the results are ignored: only
  // the absence of a crash is tested.
  for (const auto& key : tavo->allKeys()) {
    std::string s;
    tavo->getString(key, s);
    tavo->getInt32(key);
    tavo->getDouble(key);
    tavo->getBytes(key);
  }
  if (c.keysAfterLoad == 3) {
    EXPECT_EQ(tavo->getInt32("two"), 2);
  }
  // Whatever the load decided, the store must take a write and leave files that pass checkFiles.
  ASSERT_TRUE(tavo->setInt32(9, "after"));
  EXPECT_EQ(tavo->getInt32("after"), 9);
  EXPECT_TRUE(Tavo::checkFiles(id, nullptr));
}

std::string damageName(const ::testing::TestParamInfo<DamageCase>& param) {
  // Indexed by the enum's value, so this order must stay kTruncate, kGrow, kZero, kRandom; names
  // come out as, for example, "DataTruncated" or "MetaRandom".
  static const char* const kNames[] = {"Truncated", "Grown", "Zeroed", "Random"};
  return std::string(param.param.meta ? "Meta" : "Data") +
         kNames[static_cast<int>(param.param.damage)];
}

// A meta record cut after its digest still matches the data file's size word.
INSTANTIATE_TEST_SUITE_P(
    Files, DamageTest,
    ::testing::Values(DamageCase{false, Damage::kTruncate, 0}, DamageCase{false, Damage::kGrow, 3},
                      DamageCase{false, Damage::kZero, 0}, DamageCase{false, Damage::kRandom, 0},
                      DamageCase{true, Damage::kTruncate, 3}, DamageCase{true, Damage::kGrow, 3},
                      DamageCase{true, Damage::kZero, 0}, DamageCase{true, Damage::kRandom, 0}),
    damageName);

}  // namespace
}  // namespace tavo_test
