/*
 * Starts a real configuration server in a temporary folder made for each test, from a small spaces
 * file, and points the client's server profile at it. The tests then drive the server through the
 * client's own request path. Send builds and encrypts a pull envelope, hands it to NetworkImpl,
 * blocks on a Waiter until the callback fires, and opens the answer into a PullResponse. Admin
 * calls the server's /admin endpoints over TLS, trusting the server's own CA, to edit entries,
 * reload the file, set faults or read state. SetUp must start the server before setting the
 * profile, because the profile takes the server's URL and keys. The last test uses the space store
 * alone, without a server.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include <unistd.h>

#include "tools/config_server/config_server.h"
#include "zendra/core/internal/net/zendra_protocol_decoder.h"
#include "zendra/core/internal/net/zendra_pull_envelope.h"
#include "zendra/core/internal/net/zendra_request_factory.h"
#include "zendra/core/internal/util/json_util.h"
#include "zendra/core/server_profile.h"
#include "zendra/deps_impl/network_impl.h"

namespace zendra {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using vantry_config_server::ConfigServer;
using vantry_config_server::Faults;
using vantry_config_server::ServerOptions;

// Must match the app1 entry under app_keys in the spaces file that SetUp writes; the signature
// test changes config_.app_key away from it to get a refusal.
constexpr char kAppKey[] = "app-secret";

// Turns NetworkImpl's asynchronous callback into a blocking wait: either callback fills the public
// fields under the mutex and wakes Wait.
class Waiter : public INetworkCallback {
 public:
  void OnSuccess(std::string data, std::string aes_key) override {
    Set(true, std::move(data), std::move(aes_key), 0);
  }
  // A failure carries only the network error code, which Send then returns as the outcome code.
  void OnFail(NetworkResult result) override { Set(false, {}, {}, result.error_code); }
  // Returns false if no callback arrived within 60 seconds; because done_ stays true, a callback
  // that ran before Wait was called is still seen.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, seconds(60), [this] { return done_; });
  }
  // Read these only after Wait returned true, since Set writes them under mutex_ on the network's
  // thread.
  bool ok = false;
  std::string body, key;
  int32_t code = 0;

 private:
  // done_ is set and waiters are notified while the lock is still held, so Wait cannot miss the
  // wake-up.
  void Set(bool success, std::string b, std::string k, int32_t c) {
    std::lock_guard<std::mutex> lock(mutex_);
    ok = success;
    body = std::move(b);
    key = std::move(k);
    code = c;
    done_ = true;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

// The client's side of one exchange, as the request manager runs it.
struct PullOutcome {
  // Stays -1 only until Send assigns it; 0 means the envelope was built, sent and the answer
  // opened.
  int32_t code = -1;
  PullResponse response;
  // Indexes the answer by key, so tests check entries by name and not by position; a key repeated
  // in one answer keeps its last entry.
  std::map<std::string, Config> by_key() const {
    std::map<std::string, Config> out;
    for (const auto& c : response.configs) out[c.key] = c;
    return out;
  }
};

class ConfigServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the test's name and the process id, so different tests and parallel
    // processes never share state; remove_all first clears what a crashed run left behind.
    dir_ = fs::temp_directory_path() /
           ("zendra_cs_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    config_file_ = (dir_ / "spaces.json").string();
    // One space for app1 with three entries. alpha's value is an object with extra fields, beta's
    // value is already JSON text, and gamma has no scene ids, so key and scene pulls can each pick
    // out one entry.
    WriteSpaces(R"({
      "app_keys": {"app1": "app-secret"},
      "spaces": [
        {"app_id": "app1", "system_id": 10010, "env": "prod", "target": 0,
         "bizData": {"b": 1},
         "entries": [
           {"key": "alpha", "value": {"config_value_type": 1, "config_value": "A"},
            "scene_ids": [7], "debugInfo": "d1", "report": {"hitSubTaskID": "12"},
            "bizContent": {"tab": {"expData": "e", "conditionID": "c"}}},
           {"key": "beta", "value": "{\"config_value\":\"B\"}", "scene_ids": [9]},
           {"key": "gamma", "value": {"config_value": "G"}}
         ]}
      ]})");
    // state_dir is where the server keeps the certificates and keys it generates, as the first
    // test checks.
    ServerOptions options;
    options.state_dir = (dir_ / "state").string();
    options.config_file = config_file_;
    std::string error;
    ASSERT_TRUE(server_.Start(options, &error)) << error;
    // The client finds the server only through this global profile: the URL to post to, the public
    // key to encrypt the envelope with, and the CA file to trust the TLS certificate.
    ServerProfile profile;
    profile.release_url = server_.base_url();
    profile.public_key_pem = server_.keys().public_key_pem();
    profile.ca_file = server_.keys().ca_file();
    SetServerProfile(profile);
    network_ = std::make_shared<NetworkImpl>();
    config_.app_id = "app1";
    config_.app_key = kAppKey;
    config_.system_id = 10010;
    config_.logic_environment = "prod";
    config_.user_id = "u1";
  }
  // Waiting for idle first lets a request still in flight finish against a running server; the
  // profile is reset so that later tests do not inherit this server's URL and keys.
  void TearDown() override {
    EXPECT_TRUE(network_->WaitForIdle(seconds(60)));
    server_.Stop();
    SetServerProfile(ServerProfile());
    fs::remove_all(dir_);
  }
  // Replaces the whole file; a running server sees the new text only after /admin/reload.
  void WriteSpaces(const std::string& text) { std::ofstream(config_file_) << text; }

  // Does by hand what the request manager does. It sets the context, gets a key and an encrypted
  // payload from BuildPullEnvelope, posts it, and decrypts the body with the key the callback
  // hands back. A build error is returned without sending anything, and a network failure returns
  // the callback's error code.
  PullOutcome Send(ZendraRequest* request, const std::string& context) {
    request->SetContext(context);
    std::string key;
    std::string payload;
    PullOutcome outcome;
    outcome.code = BuildPullEnvelope(request->GetRequestJsonString(), &key, &payload);
    if (outcome.code != 0) return outcome;
    auto waiter = std::make_shared<Waiter>();
    // The waiter is shared with the network layer, so its callback still has a live object even if
    // Wait times out and Send returns.
    network_->Request(request->GetHostEnvironment(), 1, {}, {}, payload, key, waiter);
    EXPECT_TRUE(waiter->Wait());
    outcome.code =
        waiter->ok ? OpenPullAnswer(waiter->body, waiter->key, &outcome.response) : waiter->code;
    return outcome;
  }
  // An empty context asks for everything; a token from an earlier answer asks only for what
  // changed since.
  PullOutcome Full(const std::string& context) {
    auto request = ZendraRequestFactory::CreateFullRequest(config_, 4, {}, {}, {});
    return Send(request.get(), context);
  }
  // An empty body selects GET and anything else a JSON POST. A failed call or a status other than
  // 200 fails the test and returns a null value, so a caller reading ["ok"] gets false.
  Json::Value Admin(const std::string& path, const std::string& body) {
    httplib::Client client(server_.base_url());
    client.set_ca_cert_path(server_.keys().ca_file());
    auto result = body.empty() ? client.Get(path.c_str())
                               : client.Post(path.c_str(), body, "application/json");
    Json::Value json;
    EXPECT_TRUE(result && result->status == 200) << path;
    if (result) ParseJsonQuietly(result->body, &json);
    return json;
  }

  fs::path dir_;
  std::string config_file_;
  ConfigServer server_;
  std::shared_ptr<NetworkImpl> network_;
  ZendraConfig config_;
};

// SetUp's Start has already created the state; loading the same folder with a second ServerKeys
// must reuse the stored key pair and not generate a new one.
TEST_F(ConfigServerTest, FirstRunCreatesStateAndReusesIt) {
  for (const char* name :
       {"ca.pem", "server_cert.pem", "server_key.pem", "rsa_private.pem", "rsa_public.pem"}) {
    EXPECT_TRUE(fs::exists(dir_ / "state" / name)) << name;
  }
  // The private key file must not be readable by the group.
  EXPECT_EQ(fs::status(dir_ / "state" / "rsa_private.pem").permissions() & fs::perms::group_read,
            fs::perms::none);
  EXPECT_NE(server_.keys().public_key_pem().find("BEGIN PUBLIC KEY"), std::string::npos);
  vantry_config_server::ServerKeys again;
  std::string error;
  ASSERT_TRUE(again.LoadOrCreate((dir_ / "state").string(), &error)) << error;
  EXPECT_EQ(again.public_key_pem(), server_.keys().public_key_pem());
}

// Follows one token through its life: the first pull returns everything, the same token then
// returns nothing, and after live edits it returns only what changed.
TEST_F(ConfigServerTest, FullPullRoundTripThenOnlyChanges) {
  const PullOutcome first = Full("");
  ASSERT_EQ(first.code, 0);
  EXPECT_TRUE(first.response.is_overwrite);
  EXPECT_FALSE(first.response.context.empty());
  // bizData comes back as the styled JSON text of the space's object, tab-indented and ending in a
  // newline.
  EXPECT_EQ(first.response.biz_data, "{\n\t\"b\" : 1\n}\n");
  auto entries = first.by_key();
  ASSERT_EQ(entries.size(), 3U);
  // op 1 marks an added or updated entry; the deleted beta later comes back with op 2.
  EXPECT_EQ(entries["alpha"].op, 1);
  EXPECT_EQ(entries["alpha"].debug_info, "d1");
  EXPECT_EQ(entries["alpha"].report.hit_sub_task_id, "12");
  EXPECT_EQ(entries["alpha"].biz_content.tab.condition_id, "c");
  Json::Value value;
  ASSERT_TRUE(ParseJsonQuietly(entries["beta"].value, &value));
  EXPECT_EQ(value["config_value"].asString(), "B");

  // Nothing changed: the current token brings nothing.
  const PullOutcome same = Full(first.response.context);
  ASSERT_EQ(same.code, 0);
  EXPECT_FALSE(same.response.is_overwrite);
  EXPECT_TRUE(same.response.configs.empty());

  // Add delta, change alpha, delete beta while running.
  const Json::Value ok = Admin("/admin/entries", R"({"app_id":"app1","system_id":10010,
      "env":"prod","target":0,
      "set":[{"key":"alpha","value":{"config_value":"A2"}},{"key":"delta","value":{"config_value":"D"}}],
      "delete":["beta"]})");
  EXPECT_TRUE(ok["ok"].asBool());
  const PullOutcome changes = Full(same.response.context);
  ASSERT_EQ(changes.code, 0);
  EXPECT_FALSE(changes.response.is_overwrite);
  entries = changes.by_key();
  // Three changes: alpha edited, delta added, beta deleted. gamma was not touched, so it is
  // absent.
  ASSERT_EQ(entries.size(), 3U);
  EXPECT_EQ(entries["alpha"].op, 1);
  EXPECT_EQ(entries["delta"].op, 1);
  EXPECT_EQ(entries["beta"].op, 2);
  EXPECT_EQ(entries.count("gamma"), 0U);
  // Each change moves the token forward, so the new context differs from the one that was sent.
  EXPECT_NE(changes.response.context, same.response.context);

  // An unknown token gets everything again, overwriting.
  const PullOutcome unknown = Full("not-a-token");
  ASSERT_EQ(unknown.code, 0);
  EXPECT_TRUE(unknown.response.is_overwrite);
  // An unknown token is answered like a first pull: every current entry, with is_overwrite set.
  EXPECT_EQ(unknown.response.configs.size(), 3U);  // alpha, delta, gamma

  // The server saw what the client signed and sent.
  const auto pulls = server_.ReceivedPulls();
  // Four pulls in this test: first, same, changes and unknown. The last one shows the context sent
  // and the user id carried as guid.
  ASSERT_EQ(pulls.size(), 4U);
  EXPECT_EQ(pulls.back()["context"].asString(), "not-a-token");
  EXPECT_EQ(pulls.back()["pullParams"]["properties"]["guid"].asString(), "u1");
}

// Replacing the file and reloading is diffed like a live edit. beta is dropped, gamma's value
// changes and omega is new, while alpha, identical to before, is not sent.
TEST_F(ConfigServerTest, FileReloadShowsAdditionsChangesAndDeletions) {
  const PullOutcome first = Full("");
  ASSERT_EQ(first.code, 0);
  WriteSpaces(R"({"app_keys": {"app1": "app-secret"}, "spaces": [
      {"app_id": "app1", "system_id": 10010, "env": "prod",
       "entries": [{"key": "alpha", "value": {"config_value_type": 1, "config_value": "A"},
                    "scene_ids": [7],
                    "debugInfo": "d1", "report": {"hitSubTaskID": "12"},
                    "bizContent": {"tab": {"expData": "e", "conditionID": "c"}}},
                   {"key": "gamma", "value": {"config_value": "G2"}},
                   {"key": "omega", "value": {"config_value": "O"}}]}]})");
  EXPECT_TRUE(Admin("/admin/reload", "{}")["ok"].asBool());
  const PullOutcome after = Full(first.response.context);
  ASSERT_EQ(after.code, 0);
  auto entries = after.by_key();
  ASSERT_EQ(entries.size(), 3U);  // alpha is unchanged
  EXPECT_EQ(entries["beta"].op, 2);
  EXPECT_EQ(entries["gamma"].op, 1);
  EXPECT_EQ(entries["omega"].op, 1);
}

// Key and scene pulls return only the matching entries; the unknown key nope and the unknown scene
// 100 simply add nothing.
TEST_F(ConfigServerTest, KeyAndScenePullsAnswerWhatWasAsked) {
  const PullOutcome first = Full("");
  auto keys = ZendraRequestFactory::CreateRequestByKeys(config_, {"gamma", "nope"}, {}, {}, {});
  const PullOutcome by_key = Send(keys.get(), first.response.context);
  ASSERT_EQ(by_key.code, 0);
  ASSERT_EQ(by_key.response.configs.size(), 1U);
  EXPECT_EQ(by_key.response.configs[0].key, "gamma");
  // A partial answer hands the client's token back unchanged.
  EXPECT_EQ(by_key.response.context, first.response.context);
  EXPECT_FALSE(by_key.response.is_overwrite);

  // Scene 9 belongs to beta alone.
  auto scenes = ZendraRequestFactory::CreateBatchRequest(config_, {9, 100}, {}, {}, {});
  const PullOutcome by_scene = Send(scenes.get(), "");
  ASSERT_EQ(by_scene.code, 0);
  ASSERT_EQ(by_scene.response.configs.size(), 1U);
  EXPECT_EQ(by_scene.response.configs[0].key, "beta");
  EXPECT_FALSE(by_scene.response.context.empty());
  // ...and an unknown one stays unknown, so the next full pull overwrites.
  const PullOutcome next = Full(by_scene.response.context);
  EXPECT_TRUE(next.response.is_overwrite);
}

// Every refusal reaches the client as kCodeNetworkFail. HandlePull is then called directly to see
// the exact answer to bodies the client would never build.
TEST_F(ConfigServerTest, RefusesBadSignatureUnknownAppAndUndecryptableBodies) {
  config_.app_key = "wrong-key";
  EXPECT_EQ(Full("").code, kCodeNetworkFail);  // ret_code 3
  config_.app_key = kAppKey;
  config_.app_id = "stranger";
  EXPECT_EQ(Full("").code, kCodeNetworkFail);  // ret_code 4

  std::string answer;
  // Refused pulls are still answered with HTTP 200; the failure is carried in ret_code.
  EXPECT_EQ(server_.HandlePull("not json", &answer), 200);
  EXPECT_EQ(answer, R"({"ret_code":1})");
  EXPECT_EQ(server_.HandlePull(R"({"pull_key":"AAAA","cipher_text":"AAAA"})", &answer), 200);
  EXPECT_EQ(answer, R"({"ret_code":2})");

  // Encrypted to some other server's key.
  ServerProfile profile = GetServerProfile();
  // The default profile's public key belongs to another key pair, so this server cannot decrypt
  // the envelope.
  profile.public_key_pem = DefaultServerProfile().public_key_pem;
  SetServerProfile(profile);
  config_.app_id = "app1";
  EXPECT_EQ(Full("").code, kCodeNetworkFail);  // ret_code 2
}

// Each fault applies to one pull only: the first full pull must end with the case's code and the
// next must succeed. Server-side failures map to kCodeNetworkFail, unreadable bodies to
// kCodeUndecodable, and a short delay still succeeds.
TEST_F(ConfigServerTest, FaultSwitches) {
  struct Case {
    const char* name;
    std::string faults;
    int32_t code;
  };
  const Case cases[] = {
      {"http 500", R"({"http_status":500,"count":1})", kCodeNetworkFail},
      {"ret_code 5", R"({"ret_code":5,"count":1})", kCodeNetworkFail},
      {"garbage", R"({"body":"garbage","count":1})", kCodeUndecodable},
      {"missing cipher", R"({"body":"missing_cipher","count":1})", kCodeUndecodable},
      {"bad base64", R"({"body":"bad_base64","count":1})", kCodeUndecodable},
      {"truncated", R"({"body":"truncated","count":1})", kCodeUndecodable},
      {"plain garbage", R"({"body":"plain_garbage","count":1})", kCodeUndecodable},
      {"delay", R"({"delay_ms":200,"count":1})", kCodeSuccess},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Admin("/admin/faults", c.faults)["ok"].asBool());
    EXPECT_EQ(Full("").code, c.code) << c.name;
    EXPECT_EQ(Full("").code, kCodeSuccess) << c.name << " (count 1 ends the fault)";
  }
  // A delay past the client's read time-out is a network failure.
  network_->SetTimeouts(std::chrono::milliseconds(200), std::chrono::milliseconds(200));
  Admin("/admin/faults", R"({"delay_ms":1500,"count":1})");
  EXPECT_EQ(Full("").code, kCodeNetworkFail);
}

// A report post is only counted. The count shows both through report_count and in the admin state,
// which also lists the one loaded space and its three entries.
TEST_F(ConfigServerTest, ReportsAreCountedAndStateIsVisible) {
  httplib::Client client(server_.base_url());
  client.set_ca_cert_path(server_.keys().ca_file());
  auto result = client.Post("/v1/event/report", R"({"event_type":1})", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(server_.report_count(), 1);
  const Json::Value state = Admin("/admin/state", "");
  EXPECT_EQ(state["report_count"].asInt(), 1);
  ASSERT_EQ(state["spaces"].size(), 1U);
  EXPECT_EQ(state["spaces"][0]["entries"].size(), 3U);
}

// Loads one good document, then six bad ones: not an object, spaces not a list, a space without
// app_id, a key that is a number, a value that is a number, and an app key that is a number. Each
// must fail with an error and leave the good document's app key and single entry in place.
TEST(ConfigSpaceStoreTest, BadFilesChangeNothing) {
  vantry_config_server::ConfigSpaceStore store;
  std::string error;
  Json::Value doc;
  ASSERT_TRUE(ParseJsonQuietly(
      R"({"app_keys":{"a":"k"},"spaces":[{"app_id":"a","system_id":1,"entries":[{"key":"x"}]}]})",
      &doc));
  ASSERT_TRUE(store.LoadDocument(doc, &error)) << error;
  for (const char* bad :
       {R"([])", R"({"spaces":{}})", R"({"spaces":[{"system_id":1}]})",
        R"({"spaces":[{"app_id":"a","system_id":1,"entries":[{"key":5}]}]})",
        R"({"spaces":[{"app_id":"a","system_id":1,"entries":[{"key":"x","value":3}]}]})",
        R"({"app_keys":{"a":1}})"}) {
    ASSERT_TRUE(ParseJsonQuietly(bad, &doc));
    EXPECT_FALSE(store.LoadDocument(doc, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  std::string key;
  EXPECT_TRUE(store.AppKey("a", &key));
  EXPECT_EQ(store.Dump()["spaces"][0]["entries"].size(), 1U);
}

}  // namespace
}  // namespace zendra
