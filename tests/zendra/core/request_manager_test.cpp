/*
 * Drives the client's RequestManager against a local configuration server. It checks the order
 * requests are sent in, how each one ends, and what an answer does to the DataManager's memory and
 * its key-value store. SetUp seeds the server with keys a and b, opens a store named after the
 * test and runs the manager's Init. It leaves data_->Init to each test, because requests made
 * before it are held back. Every listener is a ResultProbe appending name:code to one Recorder, so
 * tests compare the sequence of endings; LogCapture shows which path the manager took, and server
 * faults shape single answers.
 */
#include "zendra/core/internal/net/request_manager.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/value.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/zendra/e2e_support/zendra_test_env.h"
#include "zendra/core/internal/net/zendra_request_for_report.h"
#include "zendra/core/server_profile.h"
#include "zendra/core/zendra_result_code.h"
#include "zendra/deps_impl/network_impl.h"
#include "zendra/deps_impl/zd_tavo_factory_impl.h"

namespace {

using zendra_test::LocalServer;
using zendra_test::LogCapture;
using zendra_test::Recorder;
using zendra_test::RecordingListener;
using zendra_test::TempDir;

// Records how each request ended: "<name>:<code>".
class ResultProbe : public zendra::IRequestFullResultListener,
                    public zendra::IRequestBatchResultListener,
                    public zendra::IRequestSingleResultListener {
 public:
  // The recorder is borrowed: it is the fixture's results_, which outlives every probe kept in
  // probes_.
  ResultProbe(std::string name, Recorder* recorder) : name_(std::move(name)), recorder_(recorder) {}
  // Every success is recorded as code 0, whatever the first argument holds; the data is ignored.
  void OnSuccess(int32_t, std::vector<std::shared_ptr<zendra::ZendraData>>) override {
    recorder_->Add(name_ + ":0");
  }
  void OnFail(int32_t code) override { recorder_->Add(name_ + ":" + std::to_string(code)); }

 private:
  std::string name_;
  Recorder* recorder_;
};

class RequestManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Install();
    // The factory's storage root is set before any store is created; each test names its own
    // store, so no test reads another's file.
    ZDTavoFactoryImpl::sharedInstance()->initializeKVStorage(dir_.path());
    server_.Apply(zendra_test::Update(
        "rm_app", 10001, "", {zendra_test::Entry("a", "1"), zendra_test::Entry("b", "2")}));
    setting_ = std::make_shared<zendra::ZendraSetting>(zendra_test::MakeConfig("rm_app"));
    storage_ = ZDTavoFactoryImpl::sharedInstance()->createKVStorageWithName(
        std::string("rm_store_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    data_ = std::make_shared<zendra::DataManager>(setting_, storage_);
    // The manager's Init runs here, but data_->Init is left to the tests, so requests made before
    // the data loads can be seen waiting.
    manager_ = zendra::RequestManager::Create(setting_, data_, network_);
    manager_->Init();
  }

  // Clearing ends each queued or sent request with kZendraClientStopped, so no ending arrives
  // after the fixture is gone; then all network work must finish.
  void TearDown() override {
    manager_->ClearRequestQueue(zendra::kZendraClientStopped);
    EXPECT_TRUE(network_->WaitForIdle(zendra_test::kWait));
  }

  // Kept in probes_ because the manager gets only weak pointers; otherwise the probe would expire
  // before its request ended and nothing would be recorded.
  std::shared_ptr<ResultProbe> Probe(const std::string& name) {
    auto probe = std::make_shared<ResultProbe>(name, &results_);
    probes_.push_back(probe);
    return probe;
  }

  void Full(const std::string& name) {
    manager_->RequestFullRemoteData(4, {},
                                    std::weak_ptr<zendra::IRequestFullResultListener>(Probe(name)));
  }

  // The next pull is answered with `document` (encrypted as usual).
  void AnswerNextWith(const std::string& document) {
    vantry_config_server::Faults faults;
    faults.document = document;
    // count 1 limits the document to the next pull; later pulls get the server's own answer again,
    // which the refused-answer test's final pull relies on.
    faults.count = 1;
    server_.SetFaults(faults);
  }

  // "key=value" of every value, plus "context=...".
  static std::vector<std::string> Contents(zendra::DataManager& data) {
    // The context is pushed last, after the entries in GetAllDataMap's order, so two snapshots are
    // equal only if keys, values and context all match.
    std::vector<std::string> out;
    for (const auto& [key, value] : data.GetAllDataMap()) {
      // A huge key would flood a failure's report.
      const std::string name = key.size() <= 64 ? key : std::to_string(key.size()) + " bytes";
      out.push_back(name + "=" + value->config_value);
    }
    out.push_back("context=" + data.GetContext());
    return out;
  }

  // What a restarted client finds: the store read again from its file.
  std::vector<std::string> ContentsAfterRestart() {
    // Clearing the memory cache makes the fresh DataManager read the file, so this shows what was
    // written and not what was cached.
    storage_->clearMemoryCache();
    zendra::DataManager fresh(setting_, storage_);
    fresh.Init();
    return Contents(fresh);
  }

  TempDir dir_;
  LogCapture log_;
  // Declared after dir_ and so built after it, since its folder lies inside dir_.
  LocalServer server_{dir_.path() + "/server"};
  std::shared_ptr<zendra::NetworkImpl> network_ = std::make_shared<zendra::NetworkImpl>();
  std::shared_ptr<ZOLTKVStorageProtocol> storage_;
  std::shared_ptr<zendra::ZendraSetting> setting_;
  std::shared_ptr<zendra::DataManager> data_;
  std::shared_ptr<zendra::RequestManager> manager_;
  Recorder results_;
  std::vector<std::shared_ptr<ResultProbe>> probes_;
};

// Three requests made before data_->Init each log that local data is not ready, and none reaches
// the server. After Init the queue drains in order; the slow first answer makes the late request
// log that a request is running and wait its turn.
TEST_F(RequestManagerTest, RequestsMadeBeforeTheLoadAreSentInOrderOneAtATime) {
  Full("full");
  manager_->RequestRemoteDataByKeys(
      {"a"}, {}, std::weak_ptr<zendra::IRequestSingleResultListener>(Probe("keys")));
  manager_->RequestBatchRemoteData(
      {5}, {}, std::weak_ptr<zendra::IRequestBatchResultListener>(Probe("batch")));
  EXPECT_EQ(log_.Count("IsNeedTriggerRequestTask is_local_data_inited_ = false"), 3);
  EXPECT_TRUE(server_.Pulls().empty());

  // The first answer is slow, so a request made now has to wait its turn.
  vantry_config_server::Faults slow;
  slow.delay_ms = 500;
  slow.count = 1;
  server_.SetFaults(slow);
  data_->Init();
  Full("late");
  EXPECT_TRUE(log_.Contains("IsNeedTriggerRequestTask is_running_request_ = true"));
  ASSERT_TRUE(results_.WaitForCount(4));
  EXPECT_EQ(results_.Events(), (std::vector<std::string>{"full:0", "keys:0", "batch:0", "late:0"}));
  const auto pulls = server_.Pulls();
  ASSERT_EQ(pulls.size(), 4u);
  // pulls 0 to 2 are the full, key and batch requests in the order they were made, each with its
  // own pullType.
  EXPECT_EQ(pulls[0]["pullType"].asInt(), 4);
  EXPECT_EQ(pulls[1]["pullType"].asInt(), 3);
  EXPECT_EQ(pulls[2]["pullType"].asInt(), 2);
  // Later pulls send back the context the first answer stored.
  EXPECT_EQ(pulls[0]["context"].asString(), "");
  EXPECT_FALSE(pulls[1]["context"].asString().empty());
  EXPECT_EQ(pulls[1]["context"].asString(), data_->GetContext());
  EXPECT_EQ(pulls[2]["context"].asString(), data_->GetContext());
  // After the pulls, both seeded keys a and b are in memory.
  EXPECT_EQ(data_->GetAllDataMap().size(), 2u);
}

// For each fault, the faulted request ends with its code and the request queued behind it still
// succeeds, so a failure never stalls the queue. Both server-side failures end with 200 and both
// unreadable bodies with 202.
TEST_F(RequestManagerTest, EachServerFailureEndsItsRequestOnceAndTheQueueMovesOn) {
  data_->Init();
  struct Case {
    const char* name;
    vantry_config_server::Faults faults;
    int32_t code;
    const char* log_text;
  };
  auto fault = [](int status, int ret_code, const char* body) {
    vantry_config_server::Faults f;
    f.http_status = status;
    f.ret_code = ret_code;
    f.body = body;
    f.count = 1;
    return f;
  };
  const std::vector<Case> cases = {
      {"http500", fault(500, 0, ""), 200, "error_code=500"},
      {"retcode5", fault(200, 5, ""), 200, "Response fail, code=[5]"},
      {"nocipher", fault(200, 0, "missing_cipher"), 202,
       "DecodeZendraPullResponse decode base64 fail"},
      {"garbage", fault(200, 0, "garbage"), 202, "json_string to json fail"},
  };
  // Counts the endings so far; each case adds two.
  size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetFaults(c.faults);
    Full(c.name);
    Full(std::string(c.name) + "-next");
    expected += 2;
    ASSERT_TRUE(results_.WaitForCount(expected));
    const auto events = results_.Events();
    EXPECT_EQ(events[expected - 2], std::string(c.name) + ":" + std::to_string(c.code));
    EXPECT_EQ(events[expected - 1], std::string(c.name) + "-next:0");
    EXPECT_TRUE(log_.Contains(c.log_text));
  }
  // One more round trip: a late duplicate of any earlier end would show up.
  Full("last");
  ASSERT_TRUE(results_.WaitForCount(expected + 1));
  // The count equals expected plus one only if no request ended twice.
  EXPECT_EQ(results_.Count(), expected + 1);
}

// A second TLS server reuses the configuration server's certificate and key, so the client accepts
// it; pointing release_url at it sends the pull there.
TEST_F(RequestManagerTest, AnEmptyAnswerBodyFailsWith201) {
  // A server of our own that answers every pull with an empty body.
  httplib::SSLServer empty(server_.server().keys().cert_file().c_str(),
                           server_.server().keys().key_file().c_str());
  empty.Post("/v3/config/pull", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "application/json");
  });
  // bind_to_any_port picks a free port and returns it; listening runs on its own thread so the
  // test can go on.
  const int port = empty.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&empty] { empty.listen_after_bind(); });
  zendra::ServerProfile profile = zendra::GetServerProfile();
  profile.release_url = "https://127.0.0.1:" + std::to_string(port);
  zendra::SetServerProfile(profile);

  data_->Init();
  Full("empty");
  EXPECT_TRUE(results_.WaitForCount(1));
  EXPECT_EQ(results_.Events(), std::vector<std::string>{"empty:201"});
  // stop must come before join, because listen_after_bind does not return until the server is
  // stopped.
  empty.stop();
  thread.join();
}

// The PEM markers are there but the body is not a key, so building the envelope fails: both
// requests end with 400 and the server receives no pull.
TEST_F(RequestManagerTest, AnUnusablePublicKeyFailsEveryRequestWith400BeforeSending) {
  zendra::ServerProfile profile = zendra::GetServerProfile();
  profile.public_key_pem = "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n";
  zendra::SetServerProfile(profile);
  data_->Init();
  Full("one");
  Full("two");
  ASSERT_TRUE(results_.WaitForCount(2));
  EXPECT_EQ(results_.Events(), (std::vector<std::string>{"one:400", "two:400"}));
  EXPECT_TRUE(server_.Pulls().empty());
}

// The report ends with 201 and does not block the queue: the full pull made after it still runs
// and succeeds.
TEST_F(RequestManagerTest, AReportWithNothingToSendEndsAndTheNextRequestStarts) {
  data_->Init();
  auto report = std::make_shared<zendra::ZendraRequestForReport>();
  report->SetListener(std::weak_ptr<zendra::IRequestResultListener>(
      std::static_pointer_cast<zendra::IRequestFullResultListener>(Probe("report"))));
  manager_->EnqueueRequest(report);
  manager_->TriggerRequestTask();
  Full("after");
  ASSERT_TRUE(results_.WaitForCount(2));
  EXPECT_EQ(results_.Events(), (std::vector<std::string>{"report:201", "after:0"}));
}

// Clearing the queue (a switch, Destroy) ends the sent and queued requests
// once with the stated code and stops the pull on the wire; whatever comes
// of it reaches nobody.
TEST_F(RequestManagerTest, ClearingEndsTheSentAndQueuedRequestsOnceAndStopsThePullOnTheWire) {
  // The 1500 ms delay keeps the first pull on the wire. Waiting for the payload log line makes
  // sure it was sent before the second request is queued and the queue is cleared.
  data_->Init();
  vantry_config_server::Faults slow;
  slow.delay_ms = 1500;
  slow.count = 1;
  server_.SetFaults(slow);
  Full("sent");
  ASSERT_TRUE(log_.WaitFor("SendPullRequestTask payload =["));
  Full("queued");
  manager_->ClearRequestQueue(zendra::kZendraUserChanged);
  // Checked without waiting: both requests end inside ClearRequestQueue, in order, with the code
  // passed to it.
  EXPECT_EQ(results_.Events(), (std::vector<std::string>{"sent:103", "queued:103"}));
  // Whatever comes in afterwards ends at once with the same code.
  Full("late");
  EXPECT_EQ(results_.Events().back(), "late:103");

  ASSERT_TRUE(network_->WaitForIdle(zendra_test::kWait));
  EXPECT_TRUE(log_.Contains("request failed: stopped: the request was stopped"));
  // Once the stopped pull settles, no further ending arrives: three in all. The only pull never
  // completed, so memory holds no data.
  EXPECT_EQ(results_.Count(), 3u);
  EXPECT_TRUE(data_->GetAllDataMap().empty());
}

// An answer is checked whole before anything changes: one the client cannot
// read entirely ends its request with 202 and leaves memory and the store as
// they were, even when it asks to overwrite everything.
TEST_F(RequestManagerTest, ARefusedAnswerChangesNothingInMemoryOrOnDiskAndEndsWith202) {
  // A normal full pull first fills a, b and the context; that snapshot, in memory and after a
  // restart, is what every refused answer must leave intact.
  data_->Init();
  Full("first");
  ASSERT_TRUE(results_.WaitForCount(1));
  const std::vector<std::string> before = Contents(*data_);
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(before[0], "a=1");
  ASSERT_EQ(ContentsAfterRestart(), before);
  RecordingListener listener;
  data_->AddDataChangeListener(&listener);

  // A valid entry placed in most documents, so a refusal cannot come from having nothing to apply.
  const std::string c = R"({"key":"c","op":1,"value":"{\"config_value\":\"3\"}"})";
  struct Case {
    const char* name;
    std::string document;
    const char* log_text;
  };
  // Each document is wrong in one place, often next to the valid entry c, and each asks to
  // overwrite, which if applied would delete a and b.
  const std::vector<Case> cases = {
      {"empty-context", R"({"isOverwrite":true,"context":"","configs":[)" + c + "]}",
       "Context is empty"},
      {"no-context", R"({"isOverwrite":true,"configs":[)" + c + "]}", "Context is empty"},
      {"number-context", R"({"isOverwrite":true,"context":12345,"configs":[)" + c + "]}",
       "member [context] has the wrong type"},
      {"unknown-op",
       R"({"isOverwrite":true,"context":"x1","configs":[)" + c + R"(,{"key":"b","op":7}]})",
       "Unknown op[7], key[b]"},
      {"entry-without-text-key",
       R"({"isOverwrite":true,"context":"x2","configs":[)" + c + R"(,{"key":5,"op":1}]})",
       "Answer refused: 1 part(s) of it could not be decoded"},
      {"configs-not-a-list", R"({"isOverwrite":true,"context":"x3","configs":{"key":"c"}})",
       "member [configs] has the wrong type"},
      {"overwrite-not-a-bool", R"({"isOverwrite":"yes","context":"x4","configs":[]})",
       "member [isOverwrite] has the wrong type"},
  };
  // The first pull has already ended, so the count starts at 1.
  size_t ended = 1;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    AnswerNextWith(test.document);
    Full(test.name);
    ASSERT_TRUE(results_.WaitForCount(++ended));
    EXPECT_EQ(results_.Events().back(), std::string(test.name) + ":202");
    EXPECT_TRUE(log_.Contains(test.log_text));
    EXPECT_EQ(Contents(*data_), before);
    EXPECT_EQ(ContentsAfterRestart(), before);
  }
  // No change notice at all across the refusals: nothing was applied, not even in part.
  EXPECT_TRUE(listener.recorder().Events().empty());
  // The server's own answer still applies afterwards.
  Full("after");
  ASSERT_TRUE(results_.WaitForCount(++ended));
  EXPECT_EQ(results_.Events().back(), "after:0");
  data_->RemoveDataChangeListener(&listener);
}

// A real overwrite removes what the answer leaves out, in memory and on disk,
// and the listeners hear of each removal.
TEST_F(RequestManagerTest, AnOverwriteNotifiesEveryKeyItRemoves) {
  data_->Init();
  Full("first");
  ASSERT_TRUE(results_.WaitForCount(1));
  RecordingListener listener;
  data_->AddDataChangeListener(&listener);
  // Overwriting with a and c must change a, add c and delete b from the baseline a=1, b=2.
  AnswerNextWith(R"({"isOverwrite":true,"context":"fresh","configs":[
      {"key":"a","op":1,"value":"{\"config_value\":\"A\"}"},
      {"key":"c","op":1,"value":"{\"config_value\":\"3\"}"}]})");
  Full("overwrite");
  ASSERT_TRUE(results_.WaitForCount(2));
  EXPECT_EQ(results_.Events().back(), "overwrite:0");
  const std::vector<std::string> after = {"a=A", "c=3", "context=fresh"};
  EXPECT_EQ(Contents(*data_), after);
  EXPECT_EQ(ContentsAfterRestart(), after);
  auto events = listener.recorder().Events();
  // Sorted, so the check does not depend on the order in which the notices arrive.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"add:c=3", "biz:", "change:a=1>A", "delete:b"}));
  data_->RemoveDataChangeListener(&listener);
}

// Keys the store cannot keep, and values that do not decode, are left out in
// memory and on disk alike, so a restart shows what the running client did;
// the rest of the answer applies.
TEST_F(RequestManagerTest, EntriesTheStoreCannotKeepAreSkippedInMemoryAndOnDisk) {
  data_->Init();
  Full("first");
  ASSERT_TRUE(results_.WaitForCount(1));
  const auto entry = [](const std::string& key, const std::string& value) {
    Json::Value json(Json::objectValue);
    json["key"] = key;
    json["op"] = 1;
    json["value"] = value;
    return json;
  };
  Json::Value answer(Json::objectValue);
  answer["context"] = "next";
  const std::string ok = R"({"config_value":"fine"})";
  // Three keys the store cannot keep: an empty key, the DataManager's own context key, and a key
  // of 1 << 20 = 1048576 bytes.
  answer["configs"].append(entry("", ok));
  answer["configs"].append(entry(zendra::DataManager::kContextKey, ok));
  answer["configs"].append(entry(std::string(1 << 20, 'k'), ok));
  // A value that is not JSON leaves a at its old value 1; b also stays, because this answer does
  // not ask to overwrite.
  answer["configs"].append(entry("a", "not a value document"));
  answer["configs"].append(entry("ok", ok));
  AnswerNextWith(answer.toStyledString());
  Full("mixed");
  ASSERT_TRUE(results_.WaitForCount(2));
  EXPECT_EQ(results_.Events().back(), "mixed:0");
  const std::vector<std::string> after = {"a=1", "b=2", "ok=fine", "context=next"};
  EXPECT_EQ(Contents(*data_), after);
  EXPECT_EQ(ContentsAfterRestart(), after);
  // One log line for each of the three refused keys.
  EXPECT_EQ(log_.Count("the store cannot keep this key"), 3);
  EXPECT_TRUE(log_.Contains("value_json to json fail"));
}

}  // namespace
