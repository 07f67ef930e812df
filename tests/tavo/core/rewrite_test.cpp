// A rewrite of the log left unfinished by a process that died: the files are
// put into each state such a death leaves, and the next load must find every
// live record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/path_util.h"
#include "tavo/core/rewrite_file.h"
#include "tests/tavo/support/test_support.h"

namespace tavo_test {
namespace {

class RewriteTest : public StoreTest {
 protected:
  // The old log: a, b (stale), b, c (stale), c. The rewrite keeps a, b, c;
  // everything from b's new place on changes.
  void SetUp() override {
    StoreTest::SetUp();
    const Bytes a = record("a", hex("01 61"));
    const Bytes staleB = record("b", hex("01 78"));
    const Bytes b = record("b", hex("01 62"));
    const Bytes staleC = record("c", hex("02 78 78"));
    const Bytes c = record("c", hex("01 63"));
    old_.region = hex("ff ff ff 07");
    for (const Bytes* r : {&a, &staleB, &b, &staleC, &c}) append(&old_.region, *r);
    old_.sequence = 3;
    rewritten_ = hex("ff ff ff 07");
    for (const Bytes* r : {&a, &b, &c}) append(&rewritten_, *r);
    firstChange_ = 4 + a.size();
  }

  static void append(Bytes* to, const Bytes& bytes) {
    to->insert(to->end(), bytes.begin(), bytes.end());
  }

  // The files as the rewriting process left them: rewrite count `count` in
  // the meta page, the first `copied` changed bytes of the new log already
  // over the old one, and (with `withCopy`) the sealed copy beside them.
  void interrupt(const std::string& id, uint32_t count, size_t copied, bool withCopy,
                 uint32_t copyCount, bool legacyName = false) {
    old_.write(dataPath(id));
    Bytes meta = readBytes(metaPath(id));
    putLE32(&meta, 112, count);
    writeBytes(metaPath(id), meta);
    Bytes data = readBytes(dataPath(id));
    std::copy(rewritten_.begin() + firstChange_, rewritten_.begin() + firstChange_ + copied,
              data.begin() + 4 + firstChange_);
    writeBytes(dataPath(id), data);
    if (withCopy) {
      // A copy left by another rewrite holds other bytes; applying it would
      // show as a wrong value.
      Bytes body(rewritten_.begin() + firstChange_, rewritten_.end());
      if (copyCount != count) std::replace(body.begin(), body.end(), uint8_t{'b'}, uint8_t{'z'});
      const std::string path = legacyName ? RewriteFile::legacyPathFor(dataPath(id))
                                          : RewriteFile::pathFor(Tavo::rootDir(), id);
      ASSERT_TRUE(RewriteFile::write(path, copyCount, firstChange_, rewritten_.size(),
                                     {{body.data(), body.size()}}, false));
    }
  }

  void expectAllLive(Tavo* tavo, const std::string& id) {
    std::string value;
    for (const auto& [key, expected] :
         {std::pair<const char*, const char*>{"a", "a"}, {"b", "b"}, {"c", "c"}}) {
      EXPECT_TRUE(tavo->getString(key, value)) << key;
      EXPECT_EQ(value, expected) << key;
    }
    EXPECT_EQ(tavo->count(), 3u);
    const Bytes meta = readBytes(metaPath(id));
    EXPECT_EQ(le32(meta, 112) % 2, 0u) << "rewrite still marked as under way";
    EXPECT_GT(le32(meta, 8), old_.sequence) << "other processes would not reload";
    EXPECT_FALSE(platform::isFileExist(RewriteFile::pathFor(Tavo::rootDir(), id)));
    EXPECT_FALSE(platform::isFileExist(RewriteFile::legacyPathFor(dataPath(id))));
    std::string why;
    EXPECT_TRUE(Tavo::checkFiles(id, &why)) << why;
  }

  HandMadeStore old_;
  Bytes rewritten_;
  size_t firstChange_ = 0;
};

TEST_F(RewriteTest, UnfinishedRewriteIsCompletedOrUndoneOnLoad) {
  struct Case {
    const char* name;
    size_t copied;  // of the changed bytes, how many reached the log
    bool withCopy;
    uint32_t copyCount;
    bool legacyName;  // the copy as earlier versions named it
  };
  const size_t changed = 2 * record("b", hex("01 62")).size();
  const Case cases[] = {
      {"nothing copied yet", 0, true, 5, false},
      {"half copied", changed / 2, true, 5, false},
      {"all copied, meta not yet written", changed, true, 5, false},
      {"nothing copied, no copy file", 0, false, 5, false},
      {"nothing copied, copy of another rewrite", 0, true, 3, false},
      {"half copied, copy under the old name", changed / 2, true, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = uniqueID("interrupted");
    interrupt(id, 5, c.copied, c.withCopy, c.copyCount, c.legacyName);
    std::string why;
    EXPECT_FALSE(Tavo::checkFiles(id, &why));
    EXPECT_NE(why.find("a rewrite of the log was left unfinished"), std::string::npos) << why;
    expectAllLive(Tavo::tavoWithID(id), id);
  }
}

TEST_F(RewriteTest, StoreLoadedBeforeTheDeathNoticesIt) {
  const std::string id = uniqueID("loaded");
  old_.write(dataPath(id));
  Tavo* tavo = Tavo::tavoWithID(id);
  ASSERT_EQ(tavo->count(), 3u);
  // Another process started a rewrite, copied half and died.
  interrupt(id, 7, 3, true, 7);
  expectAllLive(tavo, id);
  ASSERT_TRUE(tavo->setString("d", "d"));
  tavo->clearMemoryCache();
  EXPECT_EQ(tavo->count(), 4u);
}

TEST_F(RewriteTest, RewriteLeavesNoCopyAndAnEvenCount) {
  Tavo* tavo = open("clean");
  for (int i = 0; i < 40; i++)
    ASSERT_TRUE(tavo->setString(std::string(200, 'x'), "k" + std::to_string(i % 8)));
  tavo->removeValuesForKeys({"k1", "k2"});
  EXPECT_EQ(tavo->count(), 6u);
  const Bytes meta = readBytes(metaPath(tavo->tavoID()));
  EXPECT_GT(le32(meta, 112), 0u) << "no rewrite of published bytes happened";
  EXPECT_EQ(le32(meta, 112) % 2, 0u);
  EXPECT_FALSE(platform::isFileExist(RewriteFile::pathFor(Tavo::rootDir(), tavo->tavoID())));
  EXPECT_TRUE(Tavo::checkFiles(tavo->tavoID(), nullptr));
}

// The copy's name is one no store ID produces: a store named like the old
// copy ("<ID>.rewrite") survives every rewrite and load of "<ID>", also when
// "<ID>" is left with an unfinished rewrite whose copy it is not.
TEST_F(RewriteTest, StoreNamedLikeTheOldCopyIsLeftAlone) {
  const std::string id = uniqueID("base");
  Tavo* neighbour = Tavo::tavoWithID(id + ".rewrite");
  ASSERT_TRUE(neighbour->setString("kept", "n"));
  neighbour->sync();
  Tavo* tavo = Tavo::tavoWithID(id);
  for (int i = 0; i < 20; i++)
    ASSERT_TRUE(tavo->setString(std::string(100, 'x'), "k" + std::to_string(i % 4)));
  tavo->removeValuesForKeys({"k1", "k2"});
  ASSERT_GT(le32(readBytes(metaPath(id)), 112), 0u) << "no rewrite of published bytes happened";
  // A rewrite left unfinished, with no copy of its own anywhere.
  Bytes meta = readBytes(metaPath(id));
  putLE32(&meta, 112, le32(meta, 112) + 1);
  writeBytes(metaPath(id), meta);
  tavo->clearMemoryCache();
  EXPECT_EQ(tavo->count(), 2u);
  neighbour->clearMemoryCache();
  std::string value;
  EXPECT_TRUE(neighbour->getString("n", value));
  EXPECT_EQ(value, "kept");
  EXPECT_TRUE(Tavo::checkFiles(id + ".rewrite", nullptr));
}

TEST_F(RewriteTest, IDsNamingAnotherStoresFilesAreRefused) {
  Tavo* tavo = Tavo::tavoWithID("foo");
  ASSERT_TRUE(tavo->setString("1", "a"));
  for (const char* id : {"foo.crc", "foo.CRC", "specialCharacter", "x.crc"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Tavo::tavoWithID(id), nullptr);
    EXPECT_EQ(Tavo::sharedTavoWithID(id), nullptr);
    std::string why;
    EXPECT_FALSE(Tavo::checkFiles(id, &why));
    EXPECT_NE(why.find("store ID refused"), std::string::npos) << why;
  }
  EXPECT_TRUE(log_.contains("store ID [foo.crc] refused"));
  // IDs that only look alike are stores of their own.
  for (const char* id : {"foo.crc2", "foo/crc.crc", "crc"}) {
    SCOPED_TRACE(id);
    Tavo* other = Tavo::tavoWithID(id);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->setString("v", "k"));
  }
  tavo->clearMemoryCache();
  std::string value;
  EXPECT_TRUE(tavo->getString("a", value));
  EXPECT_EQ(value, "1");
  EXPECT_TRUE(Tavo::checkFiles("foo", nullptr));
}

}  // namespace
}  // namespace tavo_test
