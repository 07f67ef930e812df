// Entries written by a hostile server: inner digests naming files outside the
// unpack folder or devices, links planted in the folder, an entry naming
// another resource; and what the unpack folder holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/model/corvax_error.h"
#include "corvax/corvax_center.h"
#include "tests/corvax/support/corvax_hub_env.h"
#include "tests/corvax/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using corvax_test::HubEnv;
using corvax_test::LoadProbe;

std::string describe(const CorvaxErrorPtr& error) {
  return error ? error->domain() + " " + std::to_string(error->code()) + " " + error->message()
               : "no error";
}

std::shared_ptr<LoadProbe> startLoad(const std::shared_ptr<Corvax>& hub, const std::string& id) {
  auto probe = std::make_shared<LoadProbe>();
  hub->loadLatestWithId(id, probe->progress(), probe->completion());
  return probe;
}

std::shared_ptr<LoadProbe> load(const std::shared_ptr<Corvax>& hub, const std::string& id) {
  auto probe = startLoad(hub, id);
  EXPECT_TRUE(probe->wait()) << "the load of " << id << " never completed";
  return probe;
}

std::string climbToRoot() {
  std::string up;
  for (int i = 0; i < 20; ++i) up += "../";
  return up;
}

// Paths below dir, relative to it.
std::set<std::string> entriesBelow(const std::string& dir) {
  std::set<std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.insert(it->path().lexically_relative(dir).generic_string());
  }
  return entries;
}

// A server that knows a system file's digest cannot learn whether this
// machine holds it, and one naming the zero device cannot keep the IO
// workers hashing for ever: every such load fails, and the hub goes on.
TEST(CorvaxEntryE2E, InnerDigestNamesOutsideTheFolderFailTheLoadAtOnce) {
  const std::string system = "/etc/passwd";
  const std::string systemDigest = CorvaxUtil::md5String(TestDir::read(system));
  ASSERT_FALSE(TestDir::read(system).empty());
  HubEnv env;
  std::vector<CorvaxConfigItem> items;
  CorvaxConfigItem climb = env.zipItem("climb", 1, {{"a.txt", "alpha"}});
  climb.innerMd5[climbToRoot() + system.substr(1)] = systemDigest;
  items.push_back(climb);
  CorvaxConfigItem absolute = env.zipItem("absolute", 1, {{"a.txt", "alpha"}});
  absolute.innerMd5[system] = systemDigest;
  items.push_back(absolute);
  // More than the hub has IO workers.
  const std::vector<std::string> zeros = {"zero1", "zero2", "zero3", "zero4", "zero5"};
  for (const auto& id : zeros) {
    CorvaxConfigItem zero = env.zipItem(id, 1, {{"a.txt", "alpha"}});
    zero.innerMd5[climbToRoot() + "dev/zero"] = CorvaxUtil::md5String("");
    items.push_back(zero);
  }
  items.push_back(env.zipItem("plain", 1, {{"p.txt", "plain"}}));
  env.publish(items);
  auto hub = env.hub();
  ASSERT_TRUE(hub);

  for (const std::string id : {"climb", "absolute"}) {
    auto refused = load(hub, id);
    EXPECT_FALSE(refused->success()) << id;
    ASSERT_TRUE(refused->error()) << id;
    EXPECT_EQ(refused->error()->domain(), kCorvaxLocalResErrorDomain) << id;
    EXPECT_EQ(refused->error()->code(), 3002) << id << ": " << describe(refused->error());
    EXPECT_FALSE(hub->latestResWithId(id)) << id;
  }
  std::vector<std::shared_ptr<LoadProbe>> running;
  for (const auto& id : zeros) running.push_back(startLoad(hub, id));
  for (size_t i = 0; i < zeros.size(); ++i) {
    ASSERT_TRUE(running[i]->wait()) << zeros[i] << " is still hashing";
    EXPECT_FALSE(running[i]->success()) << zeros[i];
    ASSERT_TRUE(running[i]->error()) << zeros[i];
    EXPECT_EQ(running[i]->error()->code(), 3002) << describe(running[i]->error());
  }
  auto plain = load(hub, "plain");
  EXPECT_TRUE(plain->success()) << describe(plain->error());
}

// A file or a folder of the unpacked copy replaced by a link passes no
// check, even when what it leads to has the expected content.
TEST(CorvaxEntryE2E, ALinkPlantedInTheUnpackFolderIsNotFollowed) {
  HubEnv env;
  const std::map<std::string, std::string> files = {{"a.txt", "alpha"}, {"dir/b.txt", "beta"}};
  env.publish({env.zipItem("file_link", 1, files), env.zipItem("dir_link", 1, files)});
  auto hub = env.hub();
  const std::string outside = env.root() + "/outside";
  TestDir::write(outside + "/a.txt", "alpha");
  TestDir::write(outside + "/b.txt", "beta");

  auto fileLink = load(hub, "file_link");
  ASSERT_TRUE(fileLink->success()) << describe(fileLink->error());
  const std::string first = fileLink->model()->getLocalPath();
  ASSERT_TRUE(hub->isValidResFileWithModel(fileLink->model()));
  fs::remove(first + "/a.txt");
  fs::create_symlink(outside + "/a.txt", first + "/a.txt");
  EXPECT_FALSE(hub->isValidResFileWithModel(fileLink->model()));

  auto dirLink = load(hub, "dir_link");
  ASSERT_TRUE(dirLink->success()) << describe(dirLink->error());
  const std::string second = dirLink->model()->getLocalPath();
  ASSERT_TRUE(hub->isValidResFileWithModel(dirLink->model()));
  fs::remove_all(second + "/dir");
  fs::create_directory_symlink(outside, second + "/dir");
  EXPECT_FALSE(hub->isValidResFileWithModel(dirLink->model()));
}

// Records and files are kept under the item's id: an entry whose item names
// another resource must not replace that resource's version.
TEST(CorvaxEntryE2E, AnEntryNamingAnotherResourceIsRefusedAndTouchesNothing) {
  HubEnv env;
  const CorvaxConfigItem victim = env.fileItem("victim", 1, "the victim's own file");
  env.publish({victim});
  auto hub = env.hub();
  auto own = load(hub, "victim");
  ASSERT_TRUE(own->success()) << describe(own->error());
  const std::string victimPath = own->model()->getLocalPath();

  CorvaxConfigItem attacker = env.fileItem("attacker", 2, "the attacker's file");
  attacker.id = "victim";
  env.publishRaw("attacker", attacker.toJsonString());
  ASSERT_TRUE(env.refreshConfigs());
  auto refused = load(hub, "attacker");
  EXPECT_FALSE(refused->success());
  ASSERT_TRUE(refused->error());
  EXPECT_EQ(refused->error()->domain(), kCorvaxErrorDomain) << describe(refused->error());
  EXPECT_EQ(refused->error()->code(), 1005) << describe(refused->error());
  EXPECT_EQ(env.files().hits("attacker_v2.bin"), 0) << "nothing was downloaded";
  EXPECT_FALSE(hub->latestResWithId("attacker"));

  const CorvaxModelPtr kept = hub->latestResWithId("victim");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->version, 1);
  EXPECT_EQ(kept->getLocalPath(), victimPath);
  EXPECT_EQ(TestDir::read(victimPath), "the victim's own file");
  auto again = load(hub, "victim");
  ASSERT_TRUE(again->success()) << describe(again->error());
  EXPECT_EQ(again->model()->version, 1);
  EXPECT_EQ(TestDir::read(again->model()->getLocalPath()), "the victim's own file");
}

// The folder handed to the host holds the archive's entries and nothing
// else; the marker of a finished unpack lies beside it. A folder unpacked by
// an earlier release, with the marker inside, is still served without a new
// download, and its marker moves out.
TEST(CorvaxEntryE2E, TheUnpackFolderHoldsExactlyTheArchivesEntries) {
  HubEnv env;
  env.publish({env.zipItem("pack", 1, {{"a.txt", "alpha"}, {"dir/b.txt", "beta"}})});
  const std::set<std::string> entries = {"a.txt", "dir", "dir/b.txt"};
  auto hub = env.hub();
  auto first = load(hub, "pack");
  ASSERT_TRUE(first->success()) << describe(first->error());
  const std::string folder = first->model()->getLocalPath();
  EXPECT_EQ(entriesBelow(folder), entries);
  const std::string beside = folder + ".corvax_unpacked";
  const std::string inside = folder + "/.corvax_unpacked";
  ASSERT_TRUE(fs::is_regular_file(beside));

  // The layout of an earlier release, found by a fresh start.
  hub.reset();
  CorvaxCenter::sharedInstance().destorySDK();
  fs::rename(beside, inside);
  hub = env.hub();
  ASSERT_TRUE(hub);
  auto served = [&] {
    auto again = load(hub, "pack");
    EXPECT_TRUE(again->success()) << describe(again->error());
    return again->success() && again->model()->getLocalPath() == folder;
  };
  EXPECT_TRUE(served());
  EXPECT_EQ(entriesBelow(folder), entries);
  EXPECT_TRUE(fs::is_regular_file(beside));
  EXPECT_FALSE(fs::exists(inside));

  // The start-up clean keeps the marker of a recorded version.
  hub.reset();
  CorvaxCenter::sharedInstance().destorySDK();
  hub = env.hub();
  ASSERT_TRUE(hub);
  EXPECT_TRUE(fs::is_regular_file(beside));
  EXPECT_TRUE(served());
  EXPECT_EQ(env.files().hits("pack_v1.zip"), 1);
}

}  // namespace
