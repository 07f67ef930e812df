// The two files byte for byte, against hand-written bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/path_util.h"
#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

class FormatTest : public StoreTest {
 protected:
  // The data region (after the size word) up to the meta's actual size.
  Bytes region(Tavo* tavo) {
    // Reads the whole data file as it sits on disk, including the zero padding that follows the
    // log out to the file size.
    Bytes data = readBytes(dataPath(tavo->tavoID()));
    MetaView meta = readMeta(metaPath(tavo->tavoID()));
    // Skips the 4-byte size word at offset 0 and stops at the meta's actualSize, so only the
    // written log is compared and the padding never reaches the expected bytes.
    return Bytes(data.begin() + 4, data.begin() + 4 + meta.actualSize);
  }
  // Every region in these tests opens with the same four bytes ahead of the first record, so an
  // expected record is compared with those bytes put in front of it.
  static Bytes placeholderAnd(const Bytes& rec) {
    Bytes out = hex("ff ff ff 07");
    out.insert(out.end(), rec.begin(), rec.end());
    return out;
  }
};

TEST_F(FormatTest, FirstWriteIntoEmptyStoreWritesPlaceholderRecordAndConfirmedPair) {
  Tavo* tavo = open("abc");
  ASSERT_TRUE(tavo->setString("abc", "k"));

  // After the four leading bytes comes the one record: key length 1, the key "k", value length 4,
  // then the string's own inner length 3 and "abc". That is 11 bytes in all, the figure that both
  // the size word and the meta must report.
  const Bytes expected = hex("ff ff ff 07 01 6b 04 03 61 62 63");
  Bytes data = readBytes(dataPath(tavo->tavoID()));
  // Only 11 bytes are used, yet the data file is created at a full 4096 bytes, and the meta file
  // below is too.
  ASSERT_EQ(data.size(), 4096u);
  EXPECT_EQ(le32(data, 0), expected.size());
  EXPECT_EQ(Bytes(data.begin() + 4, data.begin() + 4 + expected.size()), expected);

  MetaView meta = readMeta(metaPath(tavo->tavoID()));
  EXPECT_EQ(meta.version, 4u);
  EXPECT_EQ(meta.sequence, 1u);
  EXPECT_EQ(meta.actualSize, expected.size());
  EXPECT_EQ(meta.crcDigest, crc(expected, 0, expected.size()));
  // The confirmed pair describes the log before this write: size 4 and the digest of the four
  // leading bytes alone, not of all 11.
  EXPECT_EQ(meta.lastActualSize, 4u);
  EXPECT_EQ(meta.lastActualCRC, crc(expected, 0, 4));
  EXPECT_EQ(meta.flags, 0u);
  EXPECT_EQ(readBytes(metaPath(tavo->tavoID())).size(), 4096u);
}

TEST_F(FormatTest, ValueEncodings) {
  struct Case {
    const char* name;
    std::function<bool(Tavo*)> write;
    Bytes record;
  };
  const std::string s300(300, 'x');
  // In varint form, ac 02 is 44 + 2 × 128 = 300, the inner length. ae 02 is 46 + 256 = 302, the
  // value length, which also counts the two inner-length bytes.
  Bytes long300 = hex("01 73 ae 02 ac 02");
  long300.insert(long300.end(), s300.begin(), s300.end());
  // Strings and bytes carry an inner length inside the value; bools and doubles do not, so their
  // value lengths are just 1 and 8. An int32 of -1 takes ten bytes because it is written as a
  // sign-extended 64-bit varint.
  const std::vector<Case> cases = {
      {"empty string is one byte, not a removal", [](Tavo* t) { return t->setString("", "e"); },
       hex("01 65 01 00")},
      {"-1 is ten bytes", [](Tavo* t) { return t->setInt32(-1, "n"); },
       hex("01 6e 0a ff ff ff ff ff ff ff ff ff 01")},
      {"int32 300", [](Tavo* t) { return t->setInt32(300, "i"); }, hex("01 69 02 ac 02")},
      {"bool true", [](Tavo* t) { return t->setBool(true, "b"); }, hex("01 62 01 01")},
      {"double little-endian", [](Tavo* t) { return t->setDouble(1.5, "d"); },
       hex("01 64 08 00 00 00 00 00 00 f8 3f")},
      {"bytes carry an inner length",
       [](Tavo* t) {
         const uint8_t raw[] = {0, 1, 2};
         return t->setBytes(raw, sizeof(raw), "y");
       },
       hex("01 79 04 03 00 01 02")},
      {"300-byte string: 2-byte value length 302, 2-byte inner length",
       [&s300](Tavo* t) { return t->setString(s300, "s"); }, long300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The region must equal the leading bytes plus this one record, which holds only if each store
    // that open returns starts empty.
    Tavo* tavo = open("enc");
    ASSERT_TRUE(c.write(tavo));
    EXPECT_EQ(region(tavo), placeholderAnd(c.record));
  }
}

TEST_F(FormatTest, ReadsHandWrittenFilesAndLastRecordWins) {
  const std::string id = uniqueID("hand");
  HandMadeStore store;
  // The records after the leading bytes are, in order: a, a removal of ghost (an empty value), n =
  // 5, n = -1, s = "hi", and a removal of a.
  store.region = hex("ff ff ff 07");
  for (const Bytes& rec : {record("a", hex("01")), record("ghost", {}), record("n", hex("05")),
                           record("n", hex("ff ff ff ff ff ff ff ff ff 01")),
                           record("s", hex("02 68 69")), record("a", {})}) {
    store.region.insert(store.region.end(), rec.begin(), rec.end());
  }
  store.write(dataPath(id));

  Tavo* tavo = Tavo::tavoWithID(id);
  // The later removal hides the earlier a, and ghost is removed without ever having been set, so
  // neither is present.
  EXPECT_FALSE(tavo->containsKey("a"));
  EXPECT_FALSE(tavo->containsKey("ghost"));
  // For n, the later record (-1) replaces the earlier 5.
  EXPECT_EQ(tavo->getInt32("n"), -1);
  std::string s;
  EXPECT_TRUE(tavo->getString("s", s));
  EXPECT_EQ(s, "hi");
  // Only n and s survive.
  EXPECT_EQ(tavo->count(), 2u);
}

TEST_F(FormatTest, Int32ValuesOfEveryWidthDecodeAndBrokenOnesGiveTheDefault) {
  struct Case {
    const char* key;
    Bytes value;
    bool decodes;
    int32_t expected;
  };
  // Widths run from one to ten bytes. The broken cases are a varint whose continuation bit runs
  // past the value's end, six continuation bytes with no last byte, and an eleventh byte beyond
  // the ten a varint may take.
  const std::vector<Case> cases = {
      {"one", hex("05"), true, 5},
      {"two", hex("ac 02"), true, 300},
      {"three", hex("a0 8d 06"), true, 100000},
      {"five", hex("ff ff ff ff 07"), true, 0x7fffffff},
      {"ten", hex("fe ff ff ff ff ff ff ff ff 01"), true, -2},
      {"cut-short", hex("ac"), false, 0},
      {"cut-in-upper-half", hex("ff ff ff ff ff ff"), false, 0},
      {"eleven", hex("ff ff ff ff ff ff ff ff ff ff 01"), false, 0},
  };
  const std::string id = uniqueID("widths");
  HandMadeStore store;
  store.region = hex("ff ff ff 07");
  for (const Case& c : cases) {
    const Bytes rec = record(c.key, c.value);
    store.region.insert(store.region.end(), rec.begin(), rec.end());
  }
  store.write(dataPath(id));
  Tavo* tavo = Tavo::tavoWithID(id);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Set to the opposite of the expected answer, so the check below proves that getInt32 writes
    // the flag in every case.
    bool hasValue = !c.decodes;
    // A default of -7 cannot be mistaken for a decoded 0, so a broken value must come back as
    // exactly -7.
    EXPECT_EQ(tavo->getInt32(c.key, -7, &hasValue), c.decodes ? c.expected : -7);
    EXPECT_EQ(hasValue, c.decodes);
  }
}

TEST_F(FormatTest, ZeroFilesLoadEmptyAndGetVersionFourMeta) {
  const std::string id = uniqueID("zero");
  writeBytes(dataPath(id), Bytes(4096, 0));
  writeBytes(metaPath(id), Bytes(4096, 0));
  Tavo* tavo = Tavo::tavoWithID(id);
  EXPECT_EQ(tavo->count(), 0u);
  // Loading all-zero files rewrites the meta at version 4, while sequence, size and digest stay 0.
  MetaView meta = readMeta(metaPath(id));
  EXPECT_EQ(meta.version, 4u);
  EXPECT_EQ(meta.sequence, 0u);
  EXPECT_EQ(meta.actualSize, 0u);
  EXPECT_EQ(meta.crcDigest, 0u);
}

TEST_F(FormatTest, ExpiringValuesCarryDueTimeAndExpireOnRead) {
  const std::string id = uniqueID("expire");
  // Due times are seconds held in 32 bits: one lies 100 s in the past, the other an hour ahead.
  const uint32_t past = static_cast<uint32_t>(time(nullptr)) - 100;
  const uint32_t future = static_cast<uint32_t>(time(nullptr)) + 3600;
  Bytes old = hex("02 68 69 00 00 00 00");
  // old holds inner length 2 and "hi" in bytes 0 to 2, then its due time little-endian at offset
  // 3.
  putLE32(&old, 3, past);
  Bytes fresh = hex("01 01 00 00 00 00");
  putLE32(&fresh, 2, future);
  HandMadeStore store;
  store.region = hex("ff ff ff 07");
  for (const Bytes& rec : {record("old", old), record("fresh", fresh)}) {
    store.region.insert(store.region.end(), rec.begin(), rec.end());
  }
  // Flag 1 marks a store whose values carry due times; it is what makes the reads below look for
  // them and the write below add one.
  store.flags = 1;
  store.write(dataPath(id));

  Tavo* tavo = Tavo::tavoWithID(id);
  ASSERT_TRUE(tavo->setBool(true, "b"));
  Bytes after = region(tavo);
  // A bool set with no due time still gets four trailing zero bytes, which gives a value length of
  // 5 for a one-byte bool.
  Bytes boolRecord = hex("01 62 05 01 00 00 00 00");
  // Searched for rather than matched at a fixed offset, because the region also holds the two
  // hand-written records.
  EXPECT_TRUE(std::search(after.begin(), after.end(), boolRecord.begin(), boolRecord.end()) !=
              after.end());
  EXPECT_TRUE(tavo->getBool("fresh"));

  const size_t before = tavo->actualSize();
  std::string value;
  EXPECT_FALSE(tavo->getString("old", value));
  EXPECT_TRUE(log_.contains("deleting expired key [old]"));
  // Reading an expired key deletes it, and the log grows by exactly one removal record for old.
  EXPECT_EQ(tavo->actualSize(), before + record("old", {}).size());  // the removal record
  EXPECT_FALSE(tavo->containsKey("old"));
  // The expiry flag stays set in the meta after the removal is written.
  EXPECT_EQ(readMeta(metaPath(id)).flags, 1u);
}

TEST_F(FormatTest, SpecialCharacterIDsLiveUnderTheirDigest) {
  // md5("a/b") = a7e86136543b019d72468ceebf71fb8e, whichever system computes it.
  const std::string sep(1, platform::kPathSeparator);
  // Built from dir_.path() and the platform separator, so the same expectation holds on any
  // system.
  const std::string expected =
      dir_.path() + sep + "specialCharacter" + sep + "a7e86136543b019d72468ceebf71fb8e";
  EXPECT_EQ(Tavo::dataPathForID("a/b"), expected);
  // An ID without special characters is used directly as the file name.
  EXPECT_EQ(Tavo::dataPathForID("ab"), dir_.path() + sep + "ab");
  // Each of these characters also sends the ID under the digest folder.
  for (const char* id : {"x\\y", "c:d", "s*", "q?", "\"quote", "<a", "a>", "p|q"}) {
    EXPECT_NE(Tavo::dataPathForID(id).find(sep + "specialCharacter" + sep), std::string::npos)
        << id;
  }

  Tavo* tavo = Tavo::tavoWithID("a/b");
  ASSERT_TRUE(tavo->setInt32(7, "x"));
  EXPECT_EQ(readBytes(expected).size(), 4096u);
  // The meta file sits beside the data file with ".crc" appended, and both are created at 4096
  // bytes.
  EXPECT_EQ(readBytes(expected + ".crc").size(), 4096u);
}

}  // namespace
}  // namespace tavo_test
