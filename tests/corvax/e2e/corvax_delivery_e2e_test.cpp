// Resource delivery through the public hub against servers that fail the
// way real networks and disks do: retries, resumed transfers, stalls, room.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/model/corvax_error.h"
#include "tests/corvax/support/bytes_read.h"
#include "tests/corvax/support/corvax_hub_env.h"
#include "tests/corvax/support/local_http_server.h"
#include "tests/corvax/support/scripted_http_server.h"
#include "tests/corvax/support/test_dir.h"
#include "tests/corvax/support/tmpfs_mount.h"
#include "tests/corvax/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using corvax_test::HubEnv;
using corvax_test::LoadProbe;
using Step = ScriptedHttpServer::Step;

// Puts domain, code and message on one line for assertion output, or gives "no error" when the
// pointer is null.
std::string describe(const CorvaxErrorPtr& error) {
  return error ? error->domain() + " " + std::to_string(error->code()) + " " + error->message()
               : "no error";
}

// The folder below the environment root where the tests look for downloaded files and version
// folders of the "test" resources.
std::string hubDir(const HubEnv& env) {
  return env.root() + "/res/corvax/" + env.appId() + "/app/test";
}

// Everything below dir but lock files.
std::vector<std::string> entriesBelow(const std::string& dir) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".lock") entries.push_back(it->path().string());
  }
  return entries;
}

// Returns the probe even when the load times out; the EXPECT has already recorded the failure by
// then.
std::shared_ptr<LoadProbe> load(const std::shared_ptr<Corvax>& hub, const std::string& id) {
  auto probe = std::make_shared<LoadProbe>();
  hub->loadLatestWithId(id, probe->progress(), probe->completion());
  EXPECT_TRUE(probe->wait()) << "the load never completed";
  return probe;
}

// Builds deterministic content of the given size for the large-transfer tests.
std::string noisy(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7919 + i / 13) % 256);
  return data;
}

// The item of an archive served by a scripted server.
CorvaxConfigItem servedArchive(HubEnv& env, const std::string& id, const std::string& file,
                               const std::string& content, std::string* bytes) {
  // Wraps one file in an archive item and records the file's MD5 in innerMd5. The archive bytes
  // are read back from the file archiveItem wrote, <id>_v1.zip under the root, so a scripted
  // server can serve exactly those bytes.
  ZipWriter zip;
  zip.add(file, content);
  CorvaxConfigItem item = env.archiveItem(id, 1, zip);
  item.innerMd5[file] = CorvaxUtil::md5String(content);
  *bytes = TestDir::read(env.root() + "/" + id + "_v1.zip");
  return item;
}

TEST(CorvaxDeliveryE2E, ATransientFailureIsRetriedAndACutTransferContinues) {
  HubEnv env;
  const std::string content = noisy(3 * 1024 * 1024);
  std::string bytes;
  CorvaxConfigItem item = servedArchive(env, "pack", "data.bin", content, &bytes);
  ScriptedHttpServer server(bytes, "\"pack-1\"");
  Step busy;
  busy.status = 503;
  Step cut;
  cut.cutAfter = bytes.size() / 2;
  // The first request gets a 503, the second is cut halfway, and the third must resume from the
  // half. The 503 sends no body, so the total body bytes sent equals the archive size exactly
  // once.
  server.script({busy, cut});
  item.downloadUrl = server.url("/pack.zip");
  env.publish({item});
  auto hub = env.hub();

  auto probe = load(hub, "pack");
  ASSERT_TRUE(probe->success()) << describe(probe->error());
  EXPECT_TRUE(TestDir::read(probe->model()->getLocalPath() + "/data.bin") == content);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen[2].range, "bytes=" + std::to_string(bytes.size() / 2) + "-");
  EXPECT_EQ(server.bodyBytesSent(), bytes.size()) << "nothing was sent twice";
  // Progress reported to the load must never go back across the retry and the resume.
  const std::vector<float> progress = probe->progressValues();
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The log must show the first and second retry out of a count of 3.
  EXPECT_TRUE(env.log().contains("retry 1 of 3"));
  EXPECT_TRUE(env.log().contains("retry 2 of 3"));
}

// The digest is taken while the bytes arrive: checking the download reads
// the file no second time.
TEST(CorvaxDeliveryE2E, TheCheckAfterADownloadReadsNothingAgain) {
  HubEnv env;
  const std::string content = noisy(8 * 1024 * 1024);
  ScriptedHttpServer server(content, "\"big-1\"");
  CorvaxConfigItem item = env.fileItem("big", 1, content);
  item.downloadUrl = server.url("/big.bin");
  env.publish({item});
  auto hub = env.hub();

  // The byte counter is read before and after the load. Reading less than half of the 8 MiB
  // (4194304 bytes) shows the file was not read through again when it was checked.
  const uint64_t before = bytesReadSoFar();
  auto probe = load(hub, "big");
  const uint64_t read = bytesReadSoFar() - before;
  ASSERT_TRUE(probe->success()) << describe(probe->error());
  EXPECT_TRUE(TestDir::read(probe->model()->getLocalPath()) == content);
  EXPECT_LT(read, content.size() / 2) << "the downloaded file was read again";
}

// The retry count and the stall limit are the hub's parameters: a silent
// server ends the load after the stall limit with the cause, a slow one
// that keeps sending does not, however long it takes.
TEST(CorvaxDeliveryE2E, TheHubParametersSetTheRetryCountAndTheStallLimit) {
  HubEnv env;
  // Both limits are set on the hub's param before the hub is made. No retries means the stall must
  // end the load after a single request.
  env.param()->downloadRetryCount = 0;
  env.param()->downloadStallSeconds = 1;
  ScriptedHttpServer server("twelve bytes", "\"f-1\"");
  Step silent;
  // The first request gets 5 bytes and then silence. The second gets its bytes with 150 ms between
  // pieces, well under the 1 second limit.
  silent.stallAfter = 5;
  Step trickle;
  trickle.trickle = std::chrono::milliseconds(150);
  server.script({silent, trickle});
  CorvaxConfigItem stalled = env.fileItem("stalled", 1, "twelve bytes");
  stalled.downloadUrl = server.url("/stalled.bin");
  CorvaxConfigItem slow = env.fileItem("slow", 1, "twelve bytes");
  slow.downloadUrl = server.url("/slow.bin");
  env.publish({stalled, slow});
  auto hub = env.hub();

  auto probe = std::make_shared<LoadProbe>();
  hub->loadLatestWithId("stalled", probe->progress(), probe->completion());
  // Far less than the default stall limit of 30 s.
  ASSERT_TRUE(probe->wait(std::chrono::seconds(20)));
  EXPECT_FALSE(probe->success());
  ASSERT_TRUE(probe->error());
  EXPECT_NE(probe->error()->message().find("no data arrived within the stall limit"),
            std::string::npos)
      << describe(probe->error());
  EXPECT_EQ(server.requests().size(), 1U) << "no retry was asked for";
  // Releases the held answer from the first step before the second load is made.
  server.releaseStall();

  // The slow download keeps getting data within each second, so the stall limit never ends it.
  auto slowProbe = load(hub, "slow");
  EXPECT_TRUE(slowProbe->success()) << describe(slowProbe->error());
}

// Too little room ends a load at once with an error naming both figures,
// and leaves nothing behind: no file, no partial file, no version folder.
TEST(CorvaxDeliveryE2E, TooLittleRoomEndsTheLoadAtOnceAndLeavesNothing) {
  struct Case {
    const char* name;
    const char* text;
    // requested is whether the file server sees a request. The item's own size lets the room check
    // fail before downloading, while the unpacked size and a missing size are only known after the
    // transfer starts.
    bool requested;
  };
  const Case cases[] = {
      {"the item's size", "for the download: needs 2097152 bytes", false},
      {"the archive's unpacked size", "to unpack the archive: needs 2097152 bytes", true},
      {"a size the item does not give", "the download needs 2097152 bytes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HubEnv env;
    // A 1 MiB tmpfs cannot hold 2 MiB of content, so every case runs out of room; the messages
    // name 2097152 bytes.
    TmpfsMount disk(env.root() + "/res", "1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root; room cases skipped";
    const std::string big(2 * 1024 * 1024, 'z');
    CorvaxConfigItem item;
    if (std::string(c.name) == "the archive's unpacked size") {
      ZipWriter zip;
      zip.add("big.txt", big, true);
      item = env.archiveItem("r", 1, zip);
    } else {
      item = env.fileItem("r", 1, big);
      if (std::string(c.name) == "a size the item does not give") item.size = 0;
    }
    env.publish({item});
    auto hub = env.hub();
    auto probe = load(hub, "r");
    EXPECT_FALSE(probe->success());
    ASSERT_TRUE(probe->error());
    EXPECT_EQ(probe->error()->domain(), kCorvaxLocalResErrorDomain);
    EXPECT_EQ(probe->error()->code(), 2007) << describe(probe->error());
    EXPECT_NE(probe->error()->message().find(c.text), std::string::npos)
        << describe(probe->error());
    EXPECT_NE(probe->error()->message().find(" bytes are free"), std::string::npos);
    // The served file name ends in .bin or .zip depending on noNeedUnZip, matching how the item
    // was made.
    EXPECT_EQ(env.files().hits(item.id + "_v1" + (item.noNeedUnZip ? ".bin" : ".zip")) > 0,
              c.requested);
    // Nothing may stay below the hub folder, and no resource may be recorded as the latest.
    EXPECT_TRUE(entriesBelow(hubDir(env)).empty());
    EXPECT_FALSE(hub->latestResWithId("r"));
  }
}

// A download that fails ends the load with the code of its cause: the
// server's answer (2001, or 2002 for a 200 answer that is not the file), the
// target file (2002), the disk (2007). Nothing is left behind.
TEST(CorvaxDeliveryE2E, AFailedDownloadIsReportedByItsCause) {
  const std::string content = noisy(300 * 1024);
  // No length, so nothing warns before the disk is full.
  LocalHttpServer chunked;
  chunked.server().Get("/r.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t offset, httplib::DataSink& sink) {
                                       const std::string block(65536, 'c');
                                       // Sends 64 KiB blocks up to 2 MiB, which is 32 blocks and
                                       // more than the 1 MiB tmpfs holds.
                                       if (offset >= 2 * 1024 * 1024) {
                                         sink.done();
                                         return true;
                                       }
                                       return sink.write(block.data(), block.size());
                                     });
  });
  chunked.start();
  ScriptedHttpServer bogus(content, "\"r-1\"");

  struct Case {
    const char* name;
    int32_t code;
    const char* text;
  };
  // 307200 bytes is the 300 KiB content and 102400 bytes the 100 KiB item size. The huge
  // Content-Range total is checked against the item's 307200 bytes.
  const Case cases[] = {
      {"an answer longer than the item's size", 2002,
       "the answer announces 307200 bytes, more than the 102400 bytes allowed"},
      {"a folder where the file goes", 2002, "cannot open target file"},
      {"a bogus Content-Range total", 2001,
       "the Content-Range gives a file of 99999999999999 bytes, more than the 307200 bytes "
       "allowed"},
      // Last: without root it is skipped.
      {"a disk that fills", 2007, "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    HubEnv env;
    std::unique_ptr<TmpfsMount> disk;
    if (name == "a disk that fills") {
      disk = std::make_unique<TmpfsMount>(env.root() + "/res", "1m");
      if (!disk->mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root; full disk skipped";
    }
    CorvaxConfigItem item = env.fileItem("r", 1, content);
    if (name == "an answer longer than the item's size") item.size = 100 * 1024;
    if (name == "a disk that fills") {
      item.size = 0;
      item.downloadUrl = chunked.url("/r.bin");
    }
    if (name == "a bogus Content-Range total") {
      Step cut;
      // The first answer stops after 102400 bytes, and the resume's answer claims the bogus total
      // in its Content-Range.
      cut.cutAfter = content.size() / 3;
      Step total;
      total.rangeTotal = "99999999999999";
      bogus.script({cut, total});
      item.downloadUrl = bogus.url("/r.bin");
    }
    env.publish({item});
    auto hub = env.hub();
    if (name == "a folder where the file goes") {
      // Writing a file inside r_1.bin makes that path a folder, so the target file cannot be
      // opened.
      TestDir::write(hubDir(env) + "/r_1.bin/keep", "x");
    }
    auto probe = load(hub, "r");
    EXPECT_FALSE(probe->success());
    ASSERT_TRUE(probe->error());
    EXPECT_EQ(probe->error()->domain(), kCorvaxLocalResErrorDomain);
    EXPECT_EQ(probe->error()->code(), c.code) << describe(probe->error());
    EXPECT_NE(probe->error()->message().find(c.text), std::string::npos)
        << describe(probe->error());
    // Whatever the cause, no regular file may be left at the target path.
    EXPECT_FALSE(fs::is_regular_file(hubDir(env) + "/r_1.bin"));
    EXPECT_FALSE(hub->latestResWithId("r"));
  }
}

}  // namespace
