// Loads through the public hub against a real configuration server and a real
// resource server: download, checks, unpacking, records, and every failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/mediator/zolt_download_protocol.h"
#include "corvax/core/model/corvax_error.h"
#include "corvax/corvax_center.h"
#include "tests/corvax/support/corvax_hub_env.h"
#include "tests/corvax/support/gate.h"
#include "tests/corvax/support/test_dir.h"
#include "tests/corvax/support/zip_writer.h"

namespace {

using corvax_test::HubEnv;
using corvax_test::LoadProbe;

// Makes a probe, lets the caller start a request that reports into it, then blocks until a
// completion is recorded. A request that never ends is marked as a failed expectation, but the
// probe is still returned, so the caller's own checks run and show what was heard.
std::shared_ptr<LoadProbe> run(const std::function<void(LoadProbe&)>& call) {
  auto probe = std::make_shared<LoadProbe>();
  call(*probe);
  EXPECT_TRUE(probe->wait()) << "the request never completed";
  return probe;
}

// Gives "no error" for a null error, so it can follow any assertion without a check. Otherwise it
// gives the domain and code, then every userInfo entry as key=value, which is where the hub's
// descriptive text is carried.
std::string describe(const CorvaxErrorPtr& error) {
  if (!error) return "no error";
  std::string text = error->domain() + " " + std::to_string(error->code());
  for (const auto& entry : error->userInfo()) text += " " + entry.first + "=" + entry.second;
  return text;
}

// The directory where the hub keeps this app's records and files below the environment root.
// Checks that plant leftovers or expect an empty store use it, and for the signed load it must
// equal the folder holding signed_1.zip.
std::string hubDir(const HubEnv& env) {
  return env.root() + "/res/corvax/" + env.appId() + "/app/test";
}

// Regular files below dir, lock files aside.
std::vector<std::string> filesBelow(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code form never throws. A directory that does not exist, or one that cannot be
  // walked, ends the loop and yields what was gathered so far, possibly nothing.
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string path = it->path().string();
    // Keeps regular files whose full path does not end in ".lock". A store holding only lock files
    // therefore counts as empty after a failed load.
    if (it->is_regular_file() && path.size() > 5 && path.substr(path.size() - 5) != ".lock") {
      files.push_back(path);
    }
  }
  return files;
}

TEST(CorvaxLoadE2E, ZipIsDownloadedCheckedUnpackedAndRecordedThenServedLocally) {
  HubEnv env;
  const CorvaxConfigItem item =
      env.zipItem("skin", 1, {{"a.txt", "alpha"}, {"dir/b.txt", "beta beta"}});
  env.publish({item});
  auto hub = env.hub();
  ASSERT_TRUE(hub);

  // The first load of an id not yet held goes through the whole pipeline: download, digest check,
  // unpack, inner checks, record.
  auto first = run([&](LoadProbe& p) { hub->loadWithId("skin", p.progress(), p.completion()); });
  ASSERT_TRUE(first->success()) << describe(first->error());
  const CorvaxModelPtr model = first->model();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->version, 1);
  EXPECT_EQ(TestDir::read(model->getLocalPath() + "/a.txt"), "alpha");
  EXPECT_EQ(TestDir::read(model->getLocalPath() + "/dir/b.txt"), "beta beta");
  // The source path is the downloaded archive, kept beside the unpack folder. Its digest must
  // still equal the published one after unpacking.
  EXPECT_EQ(CorvaxUtil::md5File(model->getSourceLocalPath()), item.md5);
  // Verified while loading: later checks need not read the files again.
  EXPECT_EQ(model->validatedFiles.size(), 2U);
  EXPECT_EQ(model->validatedFiles.count("a.txt"), 1U);
  EXPECT_TRUE(hub->isValidResFileWithModel(model));
  EXPECT_EQ(hub->resStatusWithId("skin"), CorvaxLocalResStatus::statusLatest);
  // Counts requests the file server received for the archive. Exactly one proves that nothing was
  // fetched twice during the load.
  EXPECT_EQ(env.files().hits("skin_v1.zip"), 1);

  const std::vector<float> progress = first->progressValues();
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // Compared with exact float equality, so each stage must be reported as that very value, not as
  // something computed near it.
  for (float stage : {0.0F, 0.1F, 0.5F, 0.8F, 0.9F, 0.95F}) {
    EXPECT_NE(std::find(progress.begin(), progress.end(), stage), progress.end()) << stage;
  }
  // The last report is 1.0, after every stage above.
  EXPECT_EQ(progress.back(), 1.0F);

  // The second load answers at once from the local copy; its background
  // refresh finds nothing newer and calls nobody.
  const char* kNoUpdate = "CorvaxConfigAnalyzeProcessor:资源无更新";
  // Must start at zero so that the later waitFor proves the second load's background refresh wrote
  // the line, rather than the start-up pull.
  ASSERT_EQ(env.log().count(kNoUpdate), 0);
  auto second = run([&](LoadProbe& p) { hub->loadWithId("skin", p.progress(), p.completion()); });
  EXPECT_TRUE(second->success());
  ASSERT_TRUE(second->model());
  EXPECT_EQ(second->model()->getLocalPath(), model->getLocalPath());
  // A load answered from the local copy reports only the final 1.0.
  EXPECT_EQ(second->progressValues(), std::vector<float>{1.0F});
  // Once the refresh has logged, the checks are repeated. A second completion or progress call
  // caused by the refresh would have arrived by then.
  EXPECT_TRUE(env.log().waitFor(kNoUpdate));
  EXPECT_EQ(second->calls(), 1);
  EXPECT_EQ(second->progressValues().size(), 1U);
  EXPECT_EQ(env.files().hits("skin_v1.zip"), 1);
}

TEST(CorvaxLoadE2E, SingleEncryptedAndUncompressedFilesLandAtTheirPaths) {
  struct Case {
    const char* name;
    std::function<void(CorvaxConfigItem&)> shape;
    const char* extension;
  };
  // Each case reshapes the published item, and the extension is what the stored file's path must
  // end with.
  const std::vector<Case> cases = {
      {"plain", [](CorvaxConfigItem&) {}, ".bin"},
      // The download check reads secretMd5; md5 would not match the file.
      {"encrypted",
       [](CorvaxConfigItem& i) {
         // With isEncrypted set, the download check compares against secretMd5. Copying md5 there
         // lets the unchanged payload pass.
         i.isEncrypted = 1;
         i.secretMd5 = i.md5;
       },
       ".resc"},
      {"comp", [](CorvaxConfigItem& i) { i.compOrigFileDownUrl = i.downloadUrl; }, ".comp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh environment for each case, so one case's stored file cannot answer another's load.
    HubEnv env;
    CorvaxConfigItem item = env.fileItem("font", 3, std::string("payload of ") + c.name);
    c.shape(item);
    env.publish({item});
    auto hub = env.hub();
    auto load =
        run([&](LoadProbe& p) { hub->loadLatestWithId("font", p.progress(), p.completion()); });
    ASSERT_TRUE(load->success()) << describe(load->error());
    ASSERT_TRUE(load->model());
    const std::string path = load->model()->getLocalPath();
    // For a single file nothing is unpacked, so the served path and the source path name one and
    // the same file.
    EXPECT_EQ(path, load->model()->getSourceLocalPath());
    EXPECT_EQ(path.substr(path.size() - std::string(c.extension).size()), c.extension);
    EXPECT_EQ(TestDir::read(path), std::string("payload of ") + c.name);
  }
}

TEST(CorvaxLoadE2E, VersionBumpFollowsLockUnlockAndForceUpdate) {
  HubEnv env;
  env.publish({env.fileItem("map", 1, "map v1")});
  auto hub = env.hub();
  auto v1 = run([&](LoadProbe& p) { hub->loadWithId("map", p.progress(), p.completion()); });
  ASSERT_TRUE(v1->success()) << describe(v1->error());
  ASSERT_EQ(v1->model()->version, 1);

  // Publishing alone changes only the server. The refresh is what makes the hub's copy of the
  // configuration see version 2.
  env.publish({env.fileItem("map", 2, "map v2")});
  ASSERT_TRUE(env.refreshConfigs());
  // loadLatestWithId downloads version 2, while the version locked by the earlier loadWithId stays
  // 1.
  auto v2 = run([&](LoadProbe& p) { hub->loadLatestWithId("map", p.progress(), p.completion()); });
  ASSERT_TRUE(v2->success()) << describe(v2->error());
  EXPECT_EQ(v2->model()->version, 2);
  ASSERT_TRUE(hub->resWithId("map"));
  EXPECT_EQ(hub->resWithId("map")->version, 1) << "the locked version stays";
  EXPECT_EQ(hub->latestResWithId("map")->version, 2);
  auto locked = run([&](LoadProbe& p) { hub->loadWithId("map", p.progress(), p.completion()); });
  EXPECT_EQ(locked->model()->version, 1);

  // After the unlock, resWithId takes the newest stored version, which is 2.
  hub->unlockWithId("map");
  ASSERT_TRUE(hub->resWithId("map"));
  EXPECT_EQ(hub->resWithId("map")->version, 2);

  // resWithId locked version 2 again; a forced version 3 releases that lock
  // during the background refresh of the next locked load.
  CorvaxConfigItem v3item = env.fileItem("map", 3, "map v3");
  // forceUpdate on version 3 is what lets the background refresh move the lock past version 2.
  v3item.forceUpdate = 1;
  env.publish({v3item});
  ASSERT_TRUE(env.refreshConfigs());
  auto stillLocked =
      run([&](LoadProbe& p) { hub->loadWithId("map", p.progress(), p.completion()); });
  EXPECT_EQ(stillLocked->model()->version, 2);
  // The forced version arrives in the background after the locked load has already answered with
  // version 2, so its arrival is polled for.
  ASSERT_TRUE(pollUntil([&] {
    auto latest = hub->latestResWithId("map");
    return latest && latest->version == 3;
  }));
  EXPECT_EQ(hub->resWithId("map")->version, 3);
}

TEST(CorvaxLoadE2E, RealTimeLoadsAskTheServerWhileLatestLoadsUseTheClientsCopy) {
  HubEnv env;
  env.publish({env.fileItem("rt", 1, "rt v1")});
  auto hub = env.hub();
  // The refresh before the first load puts version 1 into the client's copy of the configuration.
  ASSERT_TRUE(env.refreshConfigs());
  auto v1 = run([&](LoadProbe& p) { hub->loadLatestWithId("rt", p.progress(), p.completion()); });
  ASSERT_TRUE(v1->success()) << describe(v1->error());

  // No refresh follows this publish, so the client's copy still names version 1 and only a server
  // query can learn of version 2.
  env.publish({env.fileItem("rt", 2, "rt v2")});
  auto cached =
      run([&](LoadProbe& p) { hub->loadLatestWithId("rt", p.progress(), p.completion()); });
  EXPECT_EQ(cached->model()->version, 1) << "no pull happened since the bump";
  // The realtime load asks the server itself and downloads version 2 without any refresh.
  auto realtime =
      run([&](LoadProbe& p) { hub->loadRealtimeLatestWithId("rt", p.progress(), p.completion()); });
  ASSERT_TRUE(realtime->success()) << describe(realtime->error());
  EXPECT_EQ(realtime->model()->version, 2);
  EXPECT_EQ(TestDir::read(realtime->model()->getLocalPath()), "rt v2");
}

TEST(CorvaxLoadE2E, FailuresEndOnceWithTheirErrors) {
  struct Case {
    const char* name;
    std::function<void(HubEnv&)> setUp;
    const char* domain;
    int32_t code;
    // When true, the failure must leave no regular files in the store and no version folder. Only
    // the inner-check case sets it to false, and for that case neither is checked.
    bool noFilesLeft;
  };
  const std::vector<Case> cases = {
      {"digest mismatch",
       [](HubEnv& env) {
         CorvaxConfigItem i = env.fileItem("r", 1, "content");
         // The published digest is that of other bytes, so the download succeeds and the check
         // after it fails.
         i.md5 = CorvaxUtil::md5String("other content");
         env.publish({i});
       },
       kCorvaxLocalResErrorDomain, 2006, true},
      {"encrypted digest mismatch",
       [](HubEnv& env) {
         CorvaxConfigItem i = env.fileItem("r", 1, "content");
         i.isEncrypted = 1;
         i.secretMd5 = CorvaxUtil::md5String("other content");
         env.publish({i});
       },
       kCorvaxLocalResErrorDomain, 2006, true},
      {"http 404",
       [](HubEnv& env) {
         env.publish({env.fileItem("r", 1, "content")});
         // The server answers the file request with 404, so no bytes arrive.
         env.files().failWith("r_v1.bin", 404);
       },
       kCorvaxLocalResErrorDomain, 2001, true},
      {"corrupt archive",
       [](HubEnv& env) {
         CorvaxConfigItem i = env.zipItem("r", 1, {{"a.txt", "alpha"}});
         // The served body is not an archive. Its digest is the published one, so the download
         // check passes and the failure comes at unpacking.
         env.files().put("r_v1.zip", "this is no archive");
         i.md5 = CorvaxUtil::md5String("this is no archive");
         env.publish({i});
       },
       kCorvaxLocalResErrorDomain, 3001, true},
      // The archive is the one described; an entry inside it is damaged.
      {"damaged entry",
       [](HubEnv& env) {
         ZipWriter zip;
         zip.add("a.txt", "alpha", true);
         // The entry's stored CRC does not match its data. The archive as a whole still matches
         // its published digest.
         zip.add("b.txt", std::string(50000, 'b'), true, ZipWriter::Damage::kBadCrc);
         env.publish({env.archiveItem("r", 1, zip)});
       },
       kCorvaxLocalResErrorDomain, 3001, true},
      // The system would read the name only up to its NUL.
      {"entry name starting with NUL",
       [](HubEnv& env) {
         ZipWriter zip;
         zip.add("a.txt", "alpha", true);
         // The explicit length of 6 keeps the leading NUL. Built from the literal alone, the
         // string would end at that NUL and be empty.
         zip.add(std::string("\0b.txt", 6), "beta", true);
         env.publish({env.archiveItem("r", 1, zip)});
       },
       kCorvaxLocalResErrorDomain, 3001, true},
      {"inner check",
       [](HubEnv& env) {
         CorvaxConfigItem i = env.zipItem("r", 1, {{"a.txt", "alpha"}});
         // A wrong digest for one unpacked entry: download and unpack succeed and the inner check
         // refuses.
         i.innerMd5["a.txt"] = CorvaxUtil::md5String("not alpha");
         env.publish({i});
       },
       kCorvaxLocalResErrorDomain, 3002, false},
      {"invalid item",
       [](HubEnv& env) {
         CorvaxConfigItem i = env.fileItem("r", 1, "content");
         // An item with no digest is refused as invalid before anything is fetched.
         i.md5.clear();
         env.publish({i});
       },
       "CorvaxErrorDomain", 1005, true},
      // A limit that cannot be compared refuses rather than being passed over.
      {"unreadable version limit",
       [](HubEnv& env) {
         CorvaxConfigItem i = env.fileItem("r", 1, "content");
         i.app_max_ver = "99999999999";
         env.publish({i});
       },
       "CorvaxErrorDomain", 1005, true},
      {"missing configuration",
       [](HubEnv& env) { env.publish({env.fileItem("other", 1, "other")}); }, "CorvaxErrorDomain",
       1004, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HubEnv env;
    c.setUp(env);
    auto hub = env.hub();
    auto load =
        run([&](LoadProbe& p) { hub->loadLatestWithId("r", p.progress(), p.completion()); });
    EXPECT_FALSE(load->success());
    ASSERT_TRUE(load->error());
    EXPECT_EQ(load->error()->domain(), c.domain) << describe(load->error());
    EXPECT_EQ(load->error()->code(), c.code) << describe(load->error());
    EXPECT_FALSE(load->model());
    if (c.noFilesLeft) {
      // No files and no empty r_1 folder may remain after a refused load.
      EXPECT_TRUE(filesBelow(hubDir(env)).empty());
      EXPECT_FALSE(std::filesystem::exists(hubDir(env) + "/r_1")) << "an empty version folder";
    }
    // No record for the id may remain after any of these failures.
    EXPECT_FALSE(hub->latestResWithId("r"));
    // A late second delivery would show here.
    EXPECT_EQ(load->calls(), 1);
  }
}

// A folder left by an unpack that never finished (a kill, a full disk) holds
// truncated files; it must be unpacked again, not handed out.
TEST(CorvaxLoadE2E, AnUnfinishedUnpackFolderIsUnpackedAgain) {
  HubEnv env;
  const std::string content(100000, 'c');
  CorvaxConfigItem item = env.zipItem("pack", 1, {{"c.txt", content}});
  // Without inner digests nothing later would notice the truncation.
  item.innerMd5.clear();
  env.publish({item});
  auto hub = env.hub();
  // The truncated copy sits where the hub unpacks version 1 of "pack". It is written after the hub
  // is created, because creating a hub runs the start-up clean that removes stray files.
  TestDir::write(hubDir(env) + "/pack_1/c.txt", content.substr(0, 100));

  auto load =
      run([&](LoadProbe& p) { hub->loadLatestWithId("pack", p.progress(), p.completion()); });
  ASSERT_TRUE(load->success()) << describe(load->error());
  const std::string unpacked = TestDir::read(load->model()->getLocalPath() + "/c.txt");
  EXPECT_EQ(unpacked.size(), content.size());
  // Compared with == rather than EXPECT_EQ, so that a mismatch does not print 100000 characters.
  EXPECT_TRUE(unpacked == content);
}

// A signed address carries its token in the query; the file is still an
// archive, stored under a name the file system takes, unpacked and checked.
TEST(CorvaxLoadE2E, ASignedAddressIsUnpackedAndCheckedLikeAnyArchive) {
  HubEnv env;
  CorvaxConfigItem good = env.zipItem("signed", 1, {{"a.txt", "alpha"}});
  // A query string is appended to the download address. Its characters must not reach the stored
  // file's name.
  good.downloadUrl += "?token=abc&exp=123";
  CorvaxConfigItem tampered = env.zipItem("tampered", 1, {{"a.txt", "alpha"}});
  // A fragment is added as well, and this item's inner digest is wrong.
  tampered.downloadUrl += "?token=abc&exp=123#part";
  tampered.innerMd5["a.txt"] = CorvaxUtil::md5String("not alpha");
  env.publish({good, tampered});
  auto hub = env.hub();

  auto load =
      run([&](LoadProbe& p) { hub->loadLatestWithId("signed", p.progress(), p.completion()); });
  ASSERT_TRUE(load->success()) << describe(load->error());
  // The stored names are built from the id and version only, here signed_1.zip and signed_1, with
  // nothing taken from the query.
  EXPECT_EQ(load->model()->getSourceLocalPath(), hubDir(env) + "/signed_1.zip");
  EXPECT_EQ(load->model()->getLocalPath(), hubDir(env) + "/signed_1");
  EXPECT_EQ(TestDir::read(load->model()->getLocalPath() + "/a.txt"), "alpha");

  auto checked =
      run([&](LoadProbe& p) { hub->loadLatestWithId("tampered", p.progress(), p.completion()); });
  EXPECT_FALSE(checked->success());
  ASSERT_TRUE(checked->error());
  // The failure at the inner check shows that the archive was unpacked and checked even though its
  // address carried a query and fragment.
  EXPECT_EQ(checked->error()->code(), 3002) << describe(checked->error());
}

TEST(CorvaxLoadE2E, ADigestMismatchNamesTheExpectedAndTheReceivedDigest) {
  HubEnv env;
  CorvaxConfigItem item = env.fileItem("r", 1, "content");
  item.md5 = CorvaxUtil::md5String("other content");
  env.publish({item});
  auto hub = env.hub();
  auto load = run([&](LoadProbe& p) { hub->loadLatestWithId("r", p.progress(), p.completion()); });
  ASSERT_TRUE(load->error());
  EXPECT_EQ(load->error()->code(), 2006);
  // The message names the published digest first and the digest of the bytes received second.
  EXPECT_EQ(load->error()->message(), "全量文件MD5校验失败，预期MD5:" + item.md5 +
                                          "，实际MD5:" + CorvaxUtil::md5String("content"));
}

TEST(CorvaxLoadE2E, FailedDownloadsCarryTheStatusAndText) {
  HubEnv env;
  env.publish({env.fileItem("r", 1, "content")});
  env.files().failWith("r_v1.bin", 404);
  auto hub = env.hub();
  auto load = run([&](LoadProbe& p) { hub->loadLatestWithId("r", p.progress(), p.completion()); });
  ASSERT_TRUE(load->error());
  // The description must begin with the HTTP text and status. rfind(prefix, 0) == 0 is a prefix
  // test.
  const std::string text = load->error()->userInfo()[kCorvaxErrorDescriptionKey];
  EXPECT_EQ(text.rfind("全量文件下载HTTP错误, 错误码:404, ", 0), 0U) << text;
  const std::vector<float> progress = load->progressValues();
  // Even on this failure, progress reaches 0.8 before the load ends.
  EXPECT_NE(std::find(progress.begin(), progress.end(), 0.8F), progress.end());
}

TEST(CorvaxLoadE2E, ADeeplyNestedItemIsRefusedAndOtherResourcesStillLoad) {
  HubEnv env;
  env.publish({env.fileItem("plain", 1, "plain content")});
  // Every entry of the space is read after the start-up pull.
  env.publishRaw("deep", std::string(5000, '[') + std::string(5000, ']'));
  auto hub = env.hub();
  ASSERT_TRUE(hub);
  auto plain = run([&](LoadProbe& p) { hub->loadWithId("plain", p.progress(), p.completion()); });
  EXPECT_TRUE(plain->success()) << describe(plain->error());
  // The nested entry ends its own load with an error instead of staying unanswered.
  auto deep = run([&](LoadProbe& p) { hub->loadWithId("deep", p.progress(), p.completion()); });
  EXPECT_FALSE(deep->success());
  EXPECT_TRUE(deep->error()) << "a refused item ends the load with an error";
}

TEST(CorvaxLoadE2E, EmptyIdsAreRefused) {
  HubEnv env;
  auto hub = env.hub();
  // An empty id is refused at once with code 1009 and the message "Invalid res id".
  auto load = run([&](LoadProbe& p) { hub->loadWithId("", p.progress(), p.completion()); });
  ASSERT_TRUE(load->error());
  EXPECT_EQ(load->error()->code(), 1009);
  EXPECT_EQ(load->error()->userInfo()["message"], "Invalid res id");
  // A fetch of an empty id is refused the same way and yields no model.
  auto fetch = run([&](LoadProbe& p) { hub->fetchResConfigWithId("", p.completion()); });
  ASSERT_TRUE(fetch->error());
  EXPECT_EQ(fetch->error()->code(), 1009);
  EXPECT_FALSE(fetch->model());
  EXPECT_FALSE(hub->resWithId(""));
}

TEST(CorvaxLoadE2E, ConcurrentLoadsOfOneIdShareOneDownload) {
  HubEnv env;
  env.publish({env.fileItem("big", 1, std::string(256 * 1024, 'x'))});
  // The server sends half of the file and then waits for release, which keeps the transfer running
  // for as long as needed.
  env.files().hold("big_v1.bin");
  auto hub = env.hub();
  auto first = std::make_shared<LoadProbe>();
  hub->loadLatestWithId("big", first->progress(), first->completion());
  ASSERT_TRUE(env.files().waitUntilHalfSent("big_v1.bin"));
  // Waits until the first load has reported progress above one half, so the second call arrives
  // while the download is under way.
  ASSERT_TRUE(pollUntil([&] {
    const auto values = first->progressValues();
    return !values.empty() && values.back() > 0.5F;
  }));
  auto second = std::make_shared<LoadProbe>();
  hub->loadLatestWithId("big", second->progress(), second->completion());
  // The joiner hears the running request's progress first.
  ASSERT_TRUE(pollUntil([&] { return !second->progressValues().empty(); }));
  // The joiner's first report is already past one half, taken from the running request rather than
  // from zero.
  EXPECT_GT(second->progressValues().front(), 0.5F);
  env.files().release("big_v1.bin");

  ASSERT_TRUE(first->wait());
  ASSERT_TRUE(second->wait());
  EXPECT_TRUE(first->success()) << describe(first->error());
  EXPECT_TRUE(second->success()) << describe(second->error());
  ASSERT_TRUE(first->model());
  ASSERT_TRUE(second->model());
  EXPECT_EQ(first->model()->getLocalPath(), second->model()->getLocalPath());
  // One request to the server for both loads.
  EXPECT_EQ(env.files().hits("big_v1.bin"), 1);
  EXPECT_EQ(first->calls(), 1);
  EXPECT_EQ(second->calls(), 1);
}

TEST(CorvaxLoadE2E, CancelEndsTheLoadWithTheCancellationError) {
  HubEnv env;
  env.publish({env.fileItem("big", 1, std::string(256 * 1024, 'y'))});
  env.files().hold("big_v1.bin");
  auto hub = env.hub();
  // False when no load of the id has started.
  EXPECT_FALSE(hub->cancelDownloadWithId("big")) << "nothing runs yet";
  auto load = std::make_shared<LoadProbe>();
  hub->loadLatestWithId("big", load->progress(), load->completion());
  ASSERT_TRUE(env.files().waitUntilHalfSent("big_v1.bin"));
  ASSERT_TRUE(pollUntil([&] {
    const auto values = load->progressValues();
    return !values.empty() && values.back() > 0.5F;
  }));
  EXPECT_TRUE(hub->cancelDownloadWithId("big"));
  // Should the handle not be in place yet, the first cancel found nothing to stop.
  ASSERT_TRUE(pollUntil([&] {
    if (load->calls() > 0) return true;
    hub->cancelDownloadWithId("big");
    return false;
  }));
  EXPECT_FALSE(load->success());
  ASSERT_TRUE(load->error());
  EXPECT_EQ(load->error()->domain(), kCorvaxLocalResErrorDomain);
  EXPECT_EQ(load->error()->code(), 2002);
  EXPECT_FALSE(hub->latestResWithId("big"));
  // Polled until cancel answers false, which shows the transfer for the id is no longer held by
  // the hub.
  ASSERT_TRUE(pollUntil([&] { return !hub->cancelDownloadWithId("big"); }));
  // Releases the server's held response only after the cancel, so it cannot complete the download
  // first.
  env.files().release("big_v1.bin");
  // Still a single completion after the release.
  EXPECT_EQ(load->calls(), 1);
}

TEST(CorvaxLoadE2E, CancelAnswersTrueOnlyWhenATransferStopped) {
  HubEnv env;
  env.publish({env.fileItem("slow", 1, "slow content")});
  auto hub = env.hub();
  // The load waits for its configuration: nothing is being transferred yet.
  vantry_config_server::Faults faults;
  // The configuration server delays each answer by 1.5 s, so the realtime load waits for its
  // configuration before any transfer starts.
  faults.delay_ms = 1500;
  env.config().SetFaults(faults);
  auto load = std::make_shared<LoadProbe>();
  hub->loadRealtimeLatestWithId("slow", load->progress(), load->completion());
  // The first progress report shows that the load has started.
  ASSERT_TRUE(pollUntil([&] { return !load->progressValues().empty(); }));
  // A cancel at this point finds no transfer and must leave the load running.
  EXPECT_FALSE(hub->cancelDownloadWithId("slow"));
  ASSERT_TRUE(load->wait());
  // Faults are cleared so that later requests in this environment are answered at once.
  env.config().SetFaults(vantry_config_server::Faults());
  EXPECT_TRUE(load->success()) << describe(load->error()) << ": a false cancel stopped the load";
  EXPECT_FALSE(hub->cancelDownloadWithId("slow")) << "the load is over";
}

// Stands between fd 2 and the terminal while it lives and keeps what was
// written there.
class StandardErrorCapture {
 public:
  // tmpfile holds the captured text. dup(2) keeps the terminal's descriptor for restore, and
  // stderr is flushed first so that text buffered earlier still goes to the terminal.
  StandardErrorCapture() : file_(std::tmpfile()), saved_(::dup(2)) {
    std::fflush(stderr);
    ::dup2(::fileno(file_), 2);
  }
  // Restores fd 2 if text() has not already done so, then closes the temporary file.
  ~StandardErrorCapture() {
    restore();
    std::fclose(file_);
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
  // Restores fd 2 before reading, which flushes what was captured and sends later writes back to
  // the terminal. It then reads the file from its start.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) out += static_cast<char>(c);
    return out;
  }

 private:
  // saved_ of -1 marks that fd 2 is already restored, so a second call, from text() and then the
  // destructor, does nothing.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  // The temporary file that stands in for fd 2.
  std::FILE* file_;
  // The duplicated terminal descriptor, or -1 once it has been restored.
  int saved_;
};

TEST(CorvaxLoadE2E, FailedAndCancelledTransfersReachTheLoggerOnly) {
  HubEnv env;
  env.publish(
      {env.fileItem("gone", 1, "content"), env.fileItem("held", 1, std::string(256 * 1024, 'h'))});
  env.files().failWith("gone_v1.bin", 404);
  env.files().hold("held_v1.bin");
  auto hub = env.hub();
  // Made after the hub is created, so only output written during the two loads is captured.
  StandardErrorCapture stderrCapture;
  auto failed =
      run([&](LoadProbe& p) { hub->loadLatestWithId("gone", p.progress(), p.completion()); });
  EXPECT_FALSE(failed->success());
  auto held = std::make_shared<LoadProbe>();
  hub->loadLatestWithId("held", held->progress(), held->completion());
  ASSERT_TRUE(env.files().waitUntilHalfSent("held_v1.bin"));
  // Either the cancel stopped the transfer or the load has already ended. Each attempt is repeated
  // until one of the two holds.
  ASSERT_TRUE(pollUntil([&] { return hub->cancelDownloadWithId("held") || held->calls() > 0; }));
  ASSERT_TRUE(held->wait());
  env.files().release("held_v1.bin");
  // Nothing from either the failed or the cancelled transfer may reach stderr.
  EXPECT_EQ(stderrCapture.text(), "");
  // The logger must still have received the failed transfer's status.
  EXPECT_TRUE(env.log().contains("Failed to download the file. Status code: 404"));
}

TEST(CorvaxLoadE2E, BatchCountsDuplicatesOnceAndReportsEachFailure) {
  HubEnv env;
  env.publish({env.fileItem("a", 1, "aaa"), env.fileItem("b", 1, "bbb")});
  auto hub = env.hub();
  auto all = env.runBatch([&](const Corvax::BatchProgressBlock& progress,
                              const Corvax::BatchCompletionBlock& completion) {
    // "a" is asked for twice but counted once, so every reported total is 2 and two models come
    // back.
    hub->batchLoadWithIds({"a", "a", "b"}, progress, completion);
  });
  EXPECT_EQ(all.calls, 1) << "the batch call returns after its completion";
  EXPECT_TRUE(all.success);
  EXPECT_TRUE(all.errors.empty());
  EXPECT_EQ(all.models.size(), 2U);
  ASSERT_FALSE(all.totals.empty());
  for (uint32_t total : all.totals) EXPECT_EQ(total, 2U);
  EXPECT_EQ(all.fractions.back(), 1.0F);

  // The failure is set up before "c" is published, so its first download already gets 404.
  env.files().failWith("c_v1.bin", 404);
  env.publish({env.fileItem("c", 1, "ccc")});
  ASSERT_TRUE(env.refreshConfigs());
  auto mixed = env.runBatch([&](const Corvax::BatchProgressBlock& progress,
                                const Corvax::BatchCompletionBlock& completion) {
    hub->batchLoadLatestWithIds({"a", "b", "c"}, progress, completion);
  });
  EXPECT_FALSE(mixed.success);
  ASSERT_EQ(mixed.errors.size(), 1U);
  EXPECT_EQ(mixed.errors.begin()->first, "c");
  // The batch names the one failing id and its download error, while "a" and "b" still yield
  // models.
  EXPECT_EQ(mixed.errors.begin()->second->code(), 2001);
  EXPECT_EQ(mixed.models.count("a"), 1U);
  EXPECT_EQ(mixed.models.count("b"), 1U);
}

TEST(CorvaxLoadE2E, BatchWithDownloadOrderingIsNotHeldBackByEarlyEnds) {
  corvax_test::HubEnvOptions options;
  // Turns on the batch load context that orders the downloads of a batch.
  options.batchLoadContext = true;
  HubEnv env(options);
  env.publish({env.fileItem("ready", 1, "here already"), env.fileItem("fresh", 1, "new")});
  auto hub = env.hub();
  auto ready =
      run([&](LoadProbe& p) { hub->loadLatestWithId("ready", p.progress(), p.completion()); });
  ASSERT_TRUE(ready->success());

  // "ready" ends at the analysis, "missing" at the fetch, "a/b" before any
  // step, "fresh" downloads.
  auto batch = env.runBatch([&](const Corvax::BatchProgressBlock& progress,
                                const Corvax::BatchCompletionBlock& completion) {
    // Four members that end at different steps. A member that ends early must still be reported,
    // and must not keep "fresh" from downloading.
    hub->batchLoadLatestWithIds({"ready", "missing", "a/b", "fresh"}, progress, completion);
  });
  EXPECT_EQ(batch.models.count("ready"), 1U);
  EXPECT_EQ(batch.models.count("fresh"), 1U);
  ASSERT_EQ(batch.errors.count("missing"), 1U);
  EXPECT_EQ(batch.errors["missing"]->code(), 1004);
  ASSERT_EQ(batch.errors.count("a/b"), 1U);
  EXPECT_EQ(batch.errors["a/b"]->code(), 1009);
}

TEST(CorvaxLoadE2E, ABatchMemberThatJoinsARunningLoadDoesNotHoldTheBatchBack) {
  corvax_test::HubEnvOptions options;
  options.batchLoadContext = true;
  HubEnv env(options);
  env.publish({env.fileItem("held", 1, std::string(64 * 1024, 'h')),
               env.fileItem("fresh", 1, "fresh content")});
  env.files().hold("held_v1.bin");
  auto hub = env.hub();
  auto single = std::make_shared<LoadProbe>();
  hub->loadLatestWithId("held", single->progress(), single->completion());
  ASSERT_TRUE(env.files().waitUntilHalfSent("held_v1.bin"));

  corvax_test::BatchOutcome batch;
  // runBatch returns only after the batch completion, and that needs the held file. It runs on
  // another thread so that this thread can release the file.
  std::thread caller([&] {
    batch = env.runBatch([&](const Corvax::BatchProgressBlock& progress,
                             const Corvax::BatchCompletionBlock& completion) {
      hub->batchLoadLatestWithIds({"held", "fresh"}, progress, completion);
    });
  });
  // "held" joined the single load; "fresh" must not wait for it.
  EXPECT_TRUE(pollUntil([&] { return env.files().hits("fresh_v1.bin") == 1; }));
  env.files().release("held_v1.bin");
  caller.join();
  ASSERT_TRUE(single->wait());
  EXPECT_TRUE(batch.success);
  EXPECT_EQ(batch.models.size(), 2U);
  // "held" is downloaded once, shared by the single load and the batch member.
  EXPECT_EQ(env.files().hits("held_v1.bin"), 1);
}

TEST(CorvaxLoadE2E, SceneLoadsTheSceneResources) {
  HubEnv env;
  // "s1" and "s2" are published under scene 7, and "other" under no scene, so the scene load must
  // return exactly the two.
  env.publish({env.fileItem("s1", 1, "one"), env.fileItem("s2", 1, "two")}, 7);
  env.publish({env.fileItem("other", 1, "three")});
  auto hub = env.hub();
  auto scene = env.runBatch([&](const Corvax::BatchProgressBlock& progress,
                                const Corvax::BatchCompletionBlock& completion) {
    hub->batchLoadLatestWithSceneId("7", progress, completion);
  });
  EXPECT_TRUE(scene.success);
  EXPECT_EQ(scene.models.size(), 2U);
  EXPECT_EQ(scene.models.count("s1"), 1U);
  EXPECT_EQ(scene.models.count("s2"), 1U);

  // An empty scene id and a non-numeric one are both refused. The single error is keyed by the
  // empty id.
  for (const char* bad : {"", "seven"}) {
    SCOPED_TRACE(bad);
    auto refused = env.runBatch([&](const Corvax::BatchProgressBlock& progress,
                                    const Corvax::BatchCompletionBlock& completion) {
      hub->batchLoadWithSceneId(bad, progress, completion);
    });
    EXPECT_EQ(refused.calls, 1);
    EXPECT_FALSE(refused.success);
    ASSERT_EQ(refused.errors.size(), 1U);
    EXPECT_EQ(refused.errors.begin()->first, "");
    EXPECT_EQ(refused.errors.begin()->second->code(), 1009);
    EXPECT_TRUE(refused.models.empty());
  }
}

TEST(CorvaxLoadE2E, FetchOnlyReturnsTheConfigurationWithoutDownloading) {
  HubEnv env;
  env.publish({env.fileItem("cfg", 4, "never fetched"), env.fileItem("cfg2", 2, "nor this")});
  auto hub = env.hub();
  auto fetch = run([&](LoadProbe& p) { hub->fetchResConfigWithId("cfg", p.completion()); });
  EXPECT_TRUE(fetch->success()) << describe(fetch->error());
  ASSERT_TRUE(fetch->model());
  EXPECT_EQ(fetch->model()->version, 4);
  ASSERT_TRUE(hub->fetchedResConfigWithId("cfg"));
  EXPECT_EQ(hub->fetchedResConfigWithId("cfg")->version, 4);

  auto batch = env.runBatch(
      [&](const Corvax::BatchProgressBlock&, const Corvax::BatchCompletionBlock& completion) {
        hub->batchFetchResConfigWithIds({"cfg", "cfg2", "nothing"}, completion);
      });
  EXPECT_FALSE(batch.success);
  EXPECT_EQ(batch.models.size(), 2U);
  ASSERT_EQ(batch.errors.count("nothing"), 1U);
  EXPECT_EQ(batch.errors["nothing"]->code(), 1004);
  // A fetch only returns configurations: neither file is requested from the server.
  EXPECT_EQ(env.files().hits("cfg_v4.bin") + env.files().hits("cfg2_v2.bin"), 0);
  // Nor is any record made for a fetched id.
  EXPECT_FALSE(hub->latestResWithId("cfg"));
}

TEST(CorvaxLoadE2E, TaskLoadsEndWithTheTaskVersionOrAnError) {
  HubEnv env;
  const CorvaxConfigItem item = env.fileItem("t", 5, "task five");
  env.publish({item});
  auto hub = env.hub();
  // The refresh puts the task's configuration into the client's copy before the task load.
  ASSERT_TRUE(env.refreshConfigs());
  auto task = run([&](LoadProbe& p) {
    hub->loadSpecificWithResId("t", item.taskId, p.progress(), p.completion());
  });
  ASSERT_TRUE(task->success()) << describe(task->error());
  EXPECT_EQ(task->model()->version, 5);
  ASSERT_TRUE(hub->specificResWithResId("t", item.taskId));

  auto again = run([&](LoadProbe& p) {
    hub->loadSpecificWithResId("t", item.taskId, p.progress(), p.completion());
  });
  EXPECT_TRUE(again->success());
  // The second task load is answered from the stored copy, reporting only 1.0.
  EXPECT_EQ(again->progressValues(), std::vector<float>{1.0F});

  auto unknown = run([&](LoadProbe& p) {
    hub->loadSpecificWithResId("t", "no-such-task", p.progress(), p.completion());
  });
  EXPECT_FALSE(unknown->success());
  EXPECT_TRUE(unknown->error());
  // One download across all three task loads. The unknown task id fetches nothing.
  EXPECT_EQ(env.files().hits("t_v5.bin"), 1);
}

TEST(CorvaxLoadE2E, StatusFollowsTheResourceThroughItsStates) {
  HubEnv env;
  auto hub = env.hub();
  EXPECT_EQ(hub->resStatusWithId("st"), CorvaxLocalResStatus::statusUnknown);
  env.publish({env.fileItem("st", 1, "one")});
  ASSERT_TRUE(env.refreshConfigs());
  EXPECT_EQ(hub->resStatusWithId("st"), CorvaxLocalResStatus::statusNotDownloaded);
  auto load = run([&](LoadProbe& p) { hub->loadWithId("st", p.progress(), p.completion()); });
  ASSERT_TRUE(load->success());
  EXPECT_EQ(hub->resStatusWithId("st"), CorvaxLocalResStatus::statusLatest);
  env.publish({env.fileItem("st", 2, "two")});
  ASSERT_TRUE(env.refreshConfigs());
  EXPECT_EQ(hub->resStatusWithId("st"), CorvaxLocalResStatus::statusOutdated);
  // Overwrites the stored file with other bytes.
  TestDir::write(load->model()->getLocalPath(), "damaged");
  // Version 1 is published again so that the stored version is the current one, leaving only the
  // damaged file to report.
  env.publish({env.fileItem("st", 1, "one")});
  ASSERT_TRUE(env.refreshConfigs());
  EXPECT_EQ(hub->resStatusWithId("st"), CorvaxLocalResStatus::statusFileInvalid);
}

TEST(CorvaxLoadE2E, DestroyedHubEndsRequestsAndAFreshHubSeesTheStores) {
  HubEnv env;
  env.publish({env.fileItem("keep", 1, "kept")});
  auto hub = env.hub();
  auto load = run([&](LoadProbe& p) { hub->loadWithId("keep", p.progress(), p.completion()); });
  ASSERT_TRUE(load->success());

  // Destroys the SDK while this hub object is still held by the test.
  CorvaxCenter::sharedInstance().destorySDK();
  // Calls on the held hub still end: the load fails with an error and resWithId yields nothing.
  auto late = run([&](LoadProbe& p) { hub->loadWithId("keep", p.progress(), p.completion()); });
  EXPECT_FALSE(late->success());
  EXPECT_TRUE(late->error());
  EXPECT_FALSE(hub->resWithId("keep"));

  auto fresh = env.hub();
  ASSERT_TRUE(fresh);
  // A hub created after destroy is a new object and finds the record and file written before.
  EXPECT_NE(fresh, hub);
  ASSERT_TRUE(fresh->resWithId("keep"));
  EXPECT_EQ(fresh->resWithId("keep")->getLocalPath(), load->model()->getLocalPath());
}

TEST(CorvaxLoadE2E, ASecondHubCreationRunsTheStartUpClean) {
  HubEnv env;
  env.publish({env.fileItem("kept", 1, "kept")});
  auto hub = env.hub();
  auto load = run([&](LoadProbe& p) { hub->loadWithId("kept", p.progress(), p.completion()); });
  ASSERT_TRUE(load->success());
  // An unrecorded file in the store that the next hub creation should remove.
  const std::string stray = hubDir(env) + "/stray_1.bin";
  TestDir::write(stray, "left over");

  CorvaxCenter::sharedInstance().destorySDK();
  auto fresh = env.hub();
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(std::filesystem::exists(stray));
  // The recorded version's files survive the clean.
  EXPECT_TRUE(std::filesystem::exists(load->model()->getLocalPath()));
  EXPECT_TRUE(fresh->resWithId("kept"));
}

TEST(CorvaxLoadE2E, AHubWithoutLoggerWorksSilently) {
  corvax_test::HubEnvOptions options;
  options.logger = false;
  HubEnv env(options);
  env.publish({env.zipItem("quiet", 1, {{"q.txt", "q"}})});
  auto hub = env.hub();
  auto load = run([&](LoadProbe& p) { hub->loadWithId("quiet", p.progress(), p.completion()); });
  EXPECT_TRUE(load->success()) << describe(load->error());
  // An unpublished id fails without a logger to report to.
  auto failed = run([&](LoadProbe& p) { hub->loadWithId("none", p.progress(), p.completion()); });
  EXPECT_FALSE(failed->success());
}

}  // namespace

namespace {

// A host's own download service that answers with a chosen status and no
// error object, and remembers the priorities it was handed.
class ScriptedDownloads final : public ZOLTDownloadProtocol {
 public:
  // status_ is handed to every completion; only 200 also writes a file at the requested path.
  explicit ScriptedDownloads(int32_t status) : status_(status) {}
  // Reports an unknown network status.
  ZOLTNetworkStatus networkStatus() override { return ZOLTNetworkStatusUnknown; }
  // Records the priority and calls the completion at once on the calling thread, always with a
  // null error object. It returns no task handle.
  std::shared_ptr<ZOLTDownloadTaskProtocol> downloadWithUrl(
      const std::string&, const std::string& path, ZOLTDownloadPriority priority,
      ZOLTDownloadProgress, ZOLTDownloadCompletion completion) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      priorities_.push_back(static_cast<int32_t>(priority));
    }
    if (status_ == 200) TestDir::write(path, "scripted");
    completion(status_, nullptr);
    return nullptr;
  }
  std::vector<int32_t> priorities() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return priorities_;
  }

 private:
  int32_t status_;
  // Mutable so that the const priorities() can lock it.
  mutable std::mutex mutex_;
  std::vector<int32_t> priorities_;
};

TEST(CorvaxLoadE2E, ATransferEndingWithoutFileOrErrorObjectFails) {
  HubEnv env;
  // The scripted downloader must be in the parameters before initSDK, so that the hub it creates
  // uses it.
  env.param()->depends.download = std::make_shared<ScriptedDownloads>(304);
  CorvaxCenter::sharedInstance().initSDK(env.param());
  env.publish({env.fileItem("r", 1, "content")});
  auto hub = env.hub();
  auto load = run([&](LoadProbe& p) { hub->loadLatestWithId("r", p.progress(), p.completion()); });
  EXPECT_FALSE(load->success());
  ASSERT_TRUE(load->error());
  EXPECT_EQ(load->error()->domain(), kCorvaxLocalResErrorDomain);
  // A 304 status with no file and no error object ends as the same download error code as a 404.
  EXPECT_EQ(load->error()->code(), 2001);
  EXPECT_FALSE(hub->latestResWithId("r"));
}

TEST(CorvaxLoadE2E, PreloadsHandTheLowestOrderToTheDownloader) {
  HubEnv env;
  auto downloads = std::make_shared<ScriptedDownloads>(200);
  env.param()->depends.download = downloads;
  CorvaxCenter::sharedInstance().initSDK(env.param());
  CorvaxConfigItem pre = env.fileItem("pre", 1, "scripted");
  // Both items carry downloadOrder 3. Only the kind of load differs.
  pre.downloadOrder = 3;
  CorvaxConfigItem normal = env.fileItem("normal", 1, "scripted");
  normal.downloadOrder = 3;
  env.publish({pre, normal});
  auto hub = env.hub();
  auto preload =
      run([&](LoadProbe& p) { hub->preloadLatestWithId("pre", p.progress(), p.completion()); });
  ASSERT_TRUE(preload->success()) << describe(preload->error());
  auto load =
      run([&](LoadProbe& p) { hub->loadLatestWithId("normal", p.progress(), p.completion()); });
  ASSERT_TRUE(load->success()) << describe(load->error());
  // The preload ran first and was handed -1; the normal load was handed its downloadOrder of 3.
  EXPECT_EQ(downloads->priorities(), (std::vector<int32_t>{-1, 3}));
}

}  // namespace
