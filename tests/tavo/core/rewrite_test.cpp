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
                 uint32_t copyCount) {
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
      ASSERT_TRUE(RewriteFile::write(RewriteFile::pathFor(dataPath(id)), copyCount, firstChange_,
                                     rewritten_.size(), {{body.data(), body.size()}}, false));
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
    EXPECT_FALSE(platform::isFileExist(RewriteFile::pathFor(dataPath(id))));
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
  };
  const size_t changed = 2 * record("b", hex("01 62")).size();
  const Case cases[] = {
      {"nothing copied yet", 0, true, 5},
      {"half copied", changed / 2, true, 5},
      {"all copied, meta not yet written", changed, true, 5},
      {"nothing copied, no copy file", 0, false, 5},
      {"nothing copied, copy of another rewrite", 0, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = uniqueID("interrupted");
    interrupt(id, 5, c.copied, c.withCopy, c.copyCount);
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
  EXPECT_FALSE(platform::isFileExist(RewriteFile::pathFor(dataPath(tavo->tavoID()))));
  EXPECT_TRUE(Tavo::checkFiles(tavo->tavoID(), nullptr));
}

}  // namespace
}  // namespace tavo_test
