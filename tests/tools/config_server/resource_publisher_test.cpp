// Publishing resources with the configuration server's publish command, and
// a real hub loading what was published.
#include "tools/config_server/resource_publisher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "corvax/core/Util/corvax_util.h"
#include "tests/corvax/support/corvax_hub_env.h"
#include "tests/corvax/support/zip_writer.h"
#include "tools/config_server/config_server.h"
#include "tools/config_server/config_space_store.h"

namespace {

namespace fs = std::filesystem;
using corvax_test::HubEnv;
using corvax_test::LoadProbe;
using vantry_config_server::PublishOptions;
using vantry_config_server::PublishResource;
using vantry_config_server::PublishResult;

// Saves the zip at path and returns the saved bytes read back from disk, so the hub's file server
// can serve exactly what the publisher reads from the local path.
std::string WriteArchive(const std::string& path, const std::map<std::string, std::string>& files) {
  ZipWriter zip;
  for (const auto& [name, data] : files) zip.add(name, data, true);
  zip.save(path);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the whole file as bytes; a missing file gives an empty string, which the equality checks
// then report as a mismatch.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The item a hub would read from the published entry.
CorvaxConfigItem ItemOf(const PublishResult& result) {
  // Built from result.item_json, so the checks see the fields as the item type parses them.
  return CorvaxConfigItem(result.item_json);
}

// The issue's path end to end: files on a resource server, published with
// the command's logic to a running configuration server, loaded by a hub.
TEST(ResourcePublisherTest, ArchivePublishedLiveLoadsInARealHub) {
  HubEnv env;
  // Two files, so the item's innerMd5 holds two entries, as checked below.
  const std::map<std::string, std::string> v1 = {{"skin/colors.ini", "accent=#e8a33d\n"},
                                                 {"text/welcome.txt", "Welcome.\n"}};
  const std::string local = env.root() + "/pack.zip";
  // The same bytes exist twice: at the local path for publishing, and on the file server at the
  // URL the hub will download from.
  env.files().put("pack.zip", WriteArchive(local, v1));

  PublishOptions options;
  options.state_dir = env.root() + "/server";
  options.app_id = env.appId();
  options.env = corvax_test::kHubEnv;
  options.app_key = zendra_test::kAppKey;
  options.res_id = "pack";
  options.file = local;
  options.url = env.files().url("pack.zip");
  PublishResult result;
  std::string error;
  // A configuration server runs on this state folder under HubEnv, so the entry goes to it live.
  ASSERT_TRUE(PublishResource(options, &result, &error)) << error;
  EXPECT_TRUE(result.live);
  EXPECT_TRUE(result.archive);
  CorvaxConfigItem item = ItemOf(result);
  EXPECT_EQ(item.version, 1);
  // size is the archive's byte count; noNeedUnZip is 0 here for an archive and 1 in the next test
  // for a plain file.
  EXPECT_EQ(item.size, static_cast<int32_t>(fs::file_size(local)));
  EXPECT_EQ(item.noNeedUnZip, 0);
  EXPECT_EQ(item.innerMd5.size(), 2u);

  // The hub sees the new entry only after it pulls its configurations again.
  ASSERT_TRUE(env.refreshConfigs());
  auto hub = env.hub();
  LoadProbe first;
  hub->loadLatestWithId("pack", first.progress(), first.completion());
  ASSERT_TRUE(first.wait());
  // The error code is printed only when there is an error object.
  ASSERT_TRUE(first.success()) << (first.error() ? first.error()->code() : 0);
  EXPECT_EQ(first.model()->version, 1);
  EXPECT_EQ(ReadText(first.model()->getLocalPath() + "/text/welcome.txt"), "Welcome.\n");

  // Published again with new content: the next version, without saying so.
  const std::map<std::string, std::string> v2 = {{"skin/colors.ini", "accent=#3de8a3\n"}};
  env.files().put("pack.zip", WriteArchive(local, v2));
  // Same options and the same res_id: the publisher raises the version from 1 to 2 on its own, and
  // the hub that already loaded version 1 fetches the new archive.
  ASSERT_TRUE(PublishResource(options, &result, &error)) << error;
  EXPECT_EQ(ItemOf(result).version, 2);
  ASSERT_TRUE(env.refreshConfigs());
  LoadProbe second;
  hub->loadLatestWithId("pack", second.progress(), second.completion());
  ASSERT_TRUE(second.wait());
  ASSERT_TRUE(second.success());
  EXPECT_EQ(second.model()->version, 2);
  EXPECT_EQ(ReadText(second.model()->getLocalPath() + "/skin/colors.ini"), "accent=#3de8a3\n");
}

// Published while no server runs: recorded in the state folder, served from
// the next start on top of the configuration file, one entry per resource.
TEST(ResourcePublisherTest, PublishedWhileStoppedIsServedFromTheNextStart) {
  zendra_test::TempDir dir;
  const std::string state = dir.path() + "/state";
  const std::string file = dir.path() + "/intro.bin";
  // Not a zip, so it is published as a plain file whose md5 is that of its contents.
  std::ofstream(file, std::ios::binary) << "an intro clip";
  // The spaces file has its own entry, other, and no app_keys, so the app key the started server
  // reports for a can only come from the publish.
  std::ofstream(dir.path() + "/spaces.json")
      << R"({"spaces":[{"app_id":"a","system_id":10010,"env":"","target":1,"entries":[
             {"key":"other","value":{"config_value":"{}"}}]}]})";
  PublishOptions options;
  options.state_dir = state;
  options.app_id = "a";
  options.app_key = "key-of-a";
  options.res_id = "intro";
  options.file = file;
  // Nothing has to listen at this URL: publishing only records it, and nothing here loads it.
  options.url = "http://127.0.0.1:9/intro.bin";
  PublishResult result;
  std::string error;
  ASSERT_TRUE(PublishResource(options, &result, &error)) << error;
  EXPECT_FALSE(result.live);
  EXPECT_FALSE(result.archive);
  EXPECT_EQ(ItemOf(result).noNeedUnZip, 1);
  EXPECT_EQ(ItemOf(result).md5, CorvaxUtil::md5String("an intro clip"));
  // Publishing the same id again makes version 2, yet the state still holds a single record for
  // the resource.
  ASSERT_TRUE(PublishResource(options, &result, &error)) << error;
  EXPECT_EQ(result.version, 2);

  std::vector<Json::Value> published;
  ASSERT_TRUE(vantry_config_server::ReadPublished(state, &published, &error)) << error;
  EXPECT_EQ(published.size(), 1u);

  // On Start the recorded resource is merged on top of the file: the dump holds the file's other
  // entry, the intro entry and text containing intro_2.
  vantry_config_server::ConfigServer server;
  vantry_config_server::ServerOptions server_options;
  server_options.state_dir = state;
  server_options.config_file = dir.path() + "/spaces.json";
  ASSERT_TRUE(server.Start(server_options, &error)) << error;
  // The running-server file exists while the server runs and is gone after Stop.
  EXPECT_TRUE(fs::exists(vantry_config_server::RunningServerFile(state)));
  std::string app_key;
  EXPECT_TRUE(server.store().AppKey("a", &app_key));
  EXPECT_EQ(app_key, "key-of-a");
  const std::string dump = server.store().Dump().toStyledString();
  EXPECT_NE(dump.find("\"other\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"intro\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("intro_2"), std::string::npos) << dump;
  server.Stop();
  EXPECT_FALSE(fs::exists(vantry_config_server::RunningServerFile(state)));
}

// Five bad inputs, each refused with its own message and without writing published.json. The ../
// entry of the hostile archive must not have been unpacked beside the folder either.
TEST(ResourcePublisherTest, BadInputIsRefusedAndRecordsNothing) {
  zendra_test::TempDir dir;
  const std::string good = dir.path() + "/good.bin";
  std::ofstream(good, std::ios::binary) << "x";
  ZipWriter hostile;
  hostile.add("../escaped.txt", "out of the folder");
  hostile.save(dir.path() + "/hostile.zip");
  ZipWriter damaged;
  // A bad CRC shows only when the archive is unpacked, so this case depends on publish really
  // unpacking the file as the hub would.
  damaged.add("a.txt", "some text that is long enough to damage", true, ZipWriter::Damage::kBadCrc);
  damaged.save(dir.path() + "/damaged.zip");
  struct Case {
    const char* what;
    std::string file;
    std::string url;
    std::string res_id;
    const char* error;
  };
  const Case cases[] = {
      {"missing file", dir.path() + "/none.bin", "http://h/none.bin", "r", "cannot read"},
      {"not http", good, "ftp://h/good.bin", "r", "--url must be"},
      {"climbing id", good, "http://h/good.bin", "../r", "no resource ID"},
      {"unsafe archive", dir.path() + "/hostile.zip", "http://h/p.zip", "r",
       "does not unpack as the hub would"},
      {"damaged archive", dir.path() + "/damaged.zip", "http://h/p.zip?sig=1", "r",
       "does not unpack as the hub would"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PublishOptions options;
    options.state_dir = dir.path() + "/state";
    options.app_id = "a";
    options.res_id = c.res_id;
    options.file = c.file;
    options.url = c.url;
    PublishResult result;
    std::string error;
    EXPECT_FALSE(PublishResource(options, &result, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir.path() + "/state/published.json"));
  }
  EXPECT_FALSE(fs::exists(dir.path() + "/escaped.txt"));
}

// An entry reaches a hub only inside a pull answer, which the hub's client
// refuses past its limit: publish refuses what no hub could fetch, says why
// and how to publish it instead, and a real hub loads what was published
// that way. The limit is lowered here so that hundreds of files pass it as
// hundreds of thousands pass the default.
TEST(ResourcePublisherTest, AnEntryNoHubCouldFetchIsRefusedWithTheWayToPublishIt) {
  HubEnv env;
  // Serves a zip of small text files under name/. More files mean more inner md5 entries in the
  // item and so a larger pull answer.
  const auto archive = [&env](const std::string& name, int files) {
    std::map<std::string, std::string> content;
    for (int i = 0; i < files; ++i) {
      content[name + "/file_" + std::to_string(i) + ".txt"] = std::to_string(i);
    }
    const std::string local = env.root() + "/" + name + ".zip";
    env.files().put(name + ".zip", WriteArchive(local, content));
    return local;
  };
  PublishOptions options;
  options.state_dir = env.root() + "/server";
  options.app_id = env.appId();
  options.env = corvax_test::kHubEnv;
  options.app_key = zendra_test::kAppKey;
  // Lowered to 48 KiB, so an entry for 800 files is too large with inner md5 while one for 300
  // files fits.
  options.max_answer_bytes = 48 * 1024;
  const std::string published = options.state_dir + "/published.json";
  // Changes only the id, file and url in the shared options, so inner_md5 as set between calls
  // carries over.
  const auto publish = [&options](const std::string& id, const std::string& file,
                                  const std::string& url, PublishResult* result,
                                  std::string* error) {
    options.res_id = id;
    options.file = file;
    options.url = url;
    return PublishResource(options, result, error);
  };
  PublishResult result;
  std::string error;

  // Alone too large for an answer.
  const std::string many = archive("many", 800);
  // Refused before anything is recorded, so published.json does not exist afterwards.
  EXPECT_FALSE(publish("many", many, env.files().url("many.zip"), &result, &error));
  EXPECT_NE(error.find("the entry of many alone makes a pull answer of"), std::string::npos)
      << error;
  EXPECT_NE(error.find("publish it with --no-inner-md5"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(published));

  options.inner_md5 = false;
  // Without inner md5 the same archive fits, and the hub still loads it and unpacks all 800 files.
  ASSERT_TRUE(publish("many", many, env.files().url("many.zip"), &result, &error)) << error;
  EXPECT_TRUE(result.archive);
  EXPECT_TRUE(ItemOf(result).innerMd5.empty());
  ASSERT_TRUE(env.refreshConfigs());
  LoadProbe load;
  env.hub()->loadLatestWithId("many", load.progress(), load.completion());
  ASSERT_TRUE(load.wait());
  ASSERT_TRUE(load.success()) << (load.error() ? load.error()->code() : 0);
  EXPECT_EQ(ReadText(load.model()->getLocalPath() + "/many/file_799.txt"), "799");

  // Each fits alone, but together every full pull of the space would be
  // refused: the second is refused, and the first stays as it was.
  options.inner_md5 = true;
  // half1 fits and is recorded. half2 would fit alone too, but together with half1 a full pull of
  // the space goes past the limit.
  ASSERT_TRUE(
      publish("half1", archive("half1", 300), env.files().url("half1.zip"), &result, &error))
      << error;
  // A snapshot of the record file, to show that the refused publish leaves it byte for byte as it
  // was.
  const std::string before = ReadText(published);
  EXPECT_FALSE(
      publish("half2", archive("half2", 300), env.files().url("half2.zip"), &result, &error));
  EXPECT_NE(error.find("a full pull of the space would be answered with"), std::string::npos)
      << error;
  EXPECT_NE(error.find("publish it with --no-inner-md5"), std::string::npos) << error;
  EXPECT_EQ(ReadText(published), before);
}

}  // namespace
