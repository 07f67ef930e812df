// Resume and retry of the built-in download service against a server whose
// every byte the test decides.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/Util/corvax_validated_file.h"
#include "corvax/core/download/corvax_download_impl.h"
#include "platform/transfer_runtime.h"
#include "tests/corvax/support/gate.h"
#include "tests/corvax/support/scripted_http_server.h"
#include "tests/corvax/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using Step = ScriptedHttpServer::Step;

// Builds deterministic content in which the byte at i depends on i and seed, so different seeds
// give different files of the same length. A resumed file can then be compared byte for byte with
// the served body, and pattern(kSize, 3) really differs from pattern(kSize, 2).
std::string pattern(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + seed) % 251);
  return data;
}

// Every progress report and the one completion of a download.
struct Download {
  // Both callbacks change the fields below only inside gate.update, and wait reads completions
  // through gate.waitFor, so results written on the service's threads are seen by the test thread.
  Gate gate;
  int completions = 0;
  // No HTTP status is -100, so an unchanged value shows the completion never ran.
  int32_t status = -100;
  CorvaxErrorPtr error;
  // Holds the done count of each progress report in arrival order. The tests require it to be
  // sorted and to end at the full size.
  std::vector<int32_t> received;

  // Keeps the returned task handle so a test can cancel the download. Completions are counted
  // rather than flagged, so a second, unwanted completion shows up as completions == 2.
  void start(CorvaxDownloadImpl& service, const std::string& url, const std::string& path) {
    handle = service.downloadWithUrl(
        url, path, ZOLTDownloadPriorityDefault,
        [this](int32_t done, int32_t) { gate.update([&] { received.push_back(done); }); },
        [this](int32_t s, CorvaxErrorPtr e) {
          gate.update([&] {
            ++completions;
            status = s;
            error = e;
          });
        });
  }
  // Returns false if no completion arrives within 60 seconds; callers ASSERT on the result, so a
  // hung download fails the test instead of blocking it.
  bool wait() {
    return gate.waitFor([this] { return completions > 0; }, std::chrono::seconds(60));
  }
  std::shared_ptr<ZOLTDownloadTaskProtocol> handle;
};

// The short back-off (20 ms first, 100 ms at most) keeps retried cases fast. retries counts
// attempts after the first: 3 allows the four requests of "503 every time", and 0 allows only one.
std::shared_ptr<CorvaxDownloadImpl> quickService(int retries) {
  auto service = CorvaxDownloadImpl::create();
  CorvaxDownloadImpl::RetryPolicy policy;
  policy.retries = retries;
  policy.firstDelay = std::chrono::milliseconds(20);
  policy.maxDelay = std::chrono::milliseconds(100);
  service->setRetryPolicy(policy);
  return service;
}

// kSize is 2097159 bytes. The first answer is cut after kCut = 700000 bytes, so the resumed
// request asks for bytes=700000-.
constexpr size_t kSize = 2 * 1024 * 1024 + 7;
constexpr size_t kCut = 700000;

// A transfer cut half-way continues where it stopped, whether the server
// honours the range or sends the whole file again; progress never goes back
// and the digest of the whole file is known without reading it again.
TEST(CorvaxDownloadResume, ACutTransferIsRetriedFromWhereItStopped) {
  // bodyBytes is the total the server sends over both requests. When the range is honoured, 700000
  // + 1397159 = kSize. When it is ignored and the whole file comes again, 700000 + 2097159 =
  // 2797159 = kSize + kCut.
  struct Case {
    const char* name;
    bool honourRange;
    size_t bodyBytes;
  };
  for (const Case& c :
       {Case{"range honoured", true, kSize}, Case{"range ignored", false, kSize + kCut}}) {
    SCOPED_TRACE(c.name);
    const std::string body = pattern(kSize, 1);
    ScriptedHttpServer server(body, "\"v1\"");
    Step cut;
    cut.cutAfter = kCut;
    Step second;
    second.honourRange = c.honourRange;
    // The first answer stops after kCut body bytes; the second either answers the Range or sends
    // the whole body from byte 0.
    server.script({cut, second});
    TestDir dir("dl_resume");
    auto service = quickService(3);

    Download run;
    run.start(*service, server.url("/file.bin"), dir.file("file.bin"));
    ASSERT_TRUE(run.wait());
    ASSERT_EQ(run.status, 200) << (run.error ? run.error->message() : "");
    EXPECT_EQ(run.error, nullptr);
    EXPECT_TRUE(TestDir::read(dir.file("file.bin")) == body);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].range, "");
    // The resume asks for the range starting at the byte count already on disk and repeats the
    // first answer's ETag in If-Range.
    EXPECT_EQ(seen[1].range, "bytes=" + std::to_string(kCut) + "-");
    EXPECT_EQ(seen[1].ifRange, "\"v1\"");
    EXPECT_EQ(server.bodyBytesSent(), c.bodyBytes);
    ASSERT_FALSE(run.received.empty());
    // Progress must never go back, even when the server ignores the range and starts again from
    // byte 0.
    EXPECT_TRUE(std::is_sorted(run.received.begin(), run.received.end()));
    EXPECT_EQ(run.received.back(), static_cast<int32_t>(kSize));
    // knownDigest must equal the MD5 of the whole body, so the digest kept while writing covers
    // both the first part and the resumed part.
    EXPECT_EQ(CorvaxValidatedFile::knownDigest(dir.file("file.bin")), CorvaxUtil::md5String(body));
  }
}

// Without retries the partial file stays; the next download of the same
// address continues it, unless the file on the server changed meanwhile.
TEST(CorvaxDownloadResume, ALaterDownloadContinuesThePartialFileUnlessTheFileChanged) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed on the server" : "unchanged");
    const std::string body = pattern(kSize, 2);
    ScriptedHttpServer server(body, "\"v1\"");
    Step cut;
    cut.cutAfter = kCut;
    server.script({cut});
    TestDir dir("dl_later");
    // Without retries, the cut ends the first download with a non-200 status and leaves exactly
    // kCut bytes on disk for the second download to find.
    auto service = quickService(0);

    Download first;
    first.start(*service, server.url("/file.bin"), dir.file("file.bin"));
    ASSERT_TRUE(first.wait());
    EXPECT_NE(first.status, 200);
    EXPECT_EQ(fs::file_size(dir.file("file.bin")), kCut);

    const std::string next = changed ? pattern(kSize, 3) : body;
    // The new content comes with a new ETag "v2", which no longer matches the If-Range "v1" the
    // second request carries.
    if (changed) server.replace(next, "\"v2\"");
    Download second;
    second.start(*service, server.url("/file.bin"), dir.file("file.bin"));
    ASSERT_TRUE(second.wait());
    ASSERT_EQ(second.status, 200) << (second.error ? second.error->message() : "");
    EXPECT_TRUE(TestDir::read(dir.file("file.bin")) == next);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[1].range, "bytes=" + std::to_string(kCut) + "-");
    // Unchanged: only the missing 1397159 bytes follow the first 700000, for kSize in total.
    // Changed: the whole new file is sent again, for kCut + kSize.
    EXPECT_EQ(server.bodyBytesSent(), changed ? kCut + kSize : kSize);
  }
}

TEST(CorvaxDownloadResume, OnlyTransientFailuresAreRetriedAndTheLastCauseIsReported) {
  struct Case {
    const char* name;
    std::vector<Step> script;
    int retries;
    int32_t status;
    size_t requests;
    const char* text;
  };
  auto status = [](int code, const char* retryAfter = "") {
    Step step;
    step.status = code;
    step.retryAfter = retryAfter;
    return step;
  };
  auto cutAt = [](size_t bytes) {
    Step step;
    step.cutAfter = bytes;
    return step;
  };
  auto stallAt = [](size_t bytes) {
    Step step;
    step.stallAfter = bytes;
    return step;
  };
  // The expected request counts show that requests after the script get the plain file. For "a
  // refused range starts over", the cut at 1000 bytes and then a 416 for the resume lead to a
  // third request for the whole file.
  const Case cases[] = {
      {"503 then the file", {status(503)}, 3, 200, 2, ""},
      {"429 with Retry-After then the file", {status(429, "1")}, 3, 200, 2, ""},
      {"closed before the body then the file", {cutAt(0)}, 3, 200, 2, ""},
      {"a stall then the rest", {stallAt(1000)}, 3, 200, 2, ""},
      {"a refused range starts over", {cutAt(1000), status(416)}, 3, 200, 3, ""},
      {"404 is final",
       {status(404)},
       3,
       404,
       1,
       "Response.status = 404, response.reason = Scripted"},
      {"403 is final",
       {status(403)},
       3,
       403,
       1,
       "Response.status = 403, response.reason = Scripted"},
      {"503 every time",
       {status(502), status(503), status(500), status(503)},
       3,
       503,
       4,
       "Response.status = 503, response.reason = Scripted (after 3 retries)"},
      {"no retries asked",
       {status(503)},
       0,
       503,
       1,
       "Response.status = 503, response.reason = Scripted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = pattern(4096, 4);
    ScriptedHttpServer server(body, "\"v1\"");
    server.script(c.script);
    TestDir dir("dl_retry");
    auto service = quickService(c.retries);
    platform::TransferLimits limits;
    // A 2 second stall limit lets the "a stall then the rest" case be caught and retried quickly.
    limits.stallLimit = std::chrono::seconds(2);
    service->setTransferLimits(limits);
    Download run;
    run.start(*service, server.url("/file.bin"), dir.file("file.bin"));
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(server.requests().size(), c.requests);
    // A success must leave no error and the exact body. A failure must report code 1001 with the
    // last cause's text and leave no file at the target: in "503 every time" that is the final
    // 503, not the first 502.
    if (c.status == 200) {
      EXPECT_EQ(run.error, nullptr);
      EXPECT_EQ(TestDir::read(dir.file("file.bin")), body);
    } else {
      ASSERT_NE(run.error, nullptr);
      EXPECT_EQ(run.error->code(), 1001);
      EXPECT_EQ(run.error->message(), c.text);
      EXPECT_FALSE(fs::exists(dir.file("file.bin")));
    }
    // Whichever path is taken, the completion runs exactly once.
    EXPECT_EQ(run.completions, 1);
  }

  // Nobody listens: every connect fails, each is tried again, and the error
  // says so.
  int closedPort = 0;
  {
    // Binding a zeroed address, whose port is 0, makes the kernel pick a free loopback port. After
    // the socket is closed nothing listens there, so every connect is refused.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    closedPort = ntohs(address.sin_port);
    ::close(probe);
  }
  TestDir dir("dl_refused");
  // Two retries give three refused connects, and the message must end with "(after 2 retries)".
  auto service = quickService(2);
  Download run;
  run.start(*service, "http://127.0.0.1:" + std::to_string(closedPort) + "/file.bin",
            dir.file("file.bin"));
  ASSERT_TRUE(run.wait());
  ASSERT_NE(run.error, nullptr);
  EXPECT_NE(run.error->message().find("(after 2 retries)"), std::string::npos)
      << run.error->message();
  EXPECT_EQ(run.completions, 1);
}

TEST(CorvaxDownloadResume, ACancelDuringTheBackOffEndsTheDownloadAtOnce) {
  ScriptedHttpServer server(pattern(4096, 5), "\"v1\"");
  Step busy;
  busy.status = 503;
  server.script({busy, busy, busy});
  TestDir dir("dl_cancel_wait");
  auto service = CorvaxDownloadImpl::create();
  CorvaxDownloadImpl::RetryPolicy policy;
  // Each back-off lasts 30 seconds, so the cancel arrives while the service is waiting before a
  // second request.
  policy.firstDelay = std::chrono::seconds(30);
  policy.maxDelay = std::chrono::seconds(30);
  service->setRetryPolicy(policy);
  Download run;
  run.start(*service, server.url("/file.bin"), dir.file("file.bin"));
  // The wait ends once the first 503 has been answered, which puts the service into its first
  // back-off.
  ASSERT_TRUE(pollUntil([&] { return server.requests().size() == 1; }));
  ASSERT_NE(run.handle, nullptr);
  EXPECT_TRUE(run.handle->cancel());
  ASSERT_TRUE(run.wait());
  ASSERT_NE(run.error, nullptr);
  // The error code is 1003 here, unlike the 1001 reported for server answers in the retry test.
  EXPECT_EQ(run.error->code(), 1003);
  // The transfer thread leaves its back-off without another request.
  EXPECT_TRUE(platform::waitForTransferThreads(std::chrono::seconds(10)));
  // One request in total and no file left means the cancel ended the back-off without another
  // attempt.
  EXPECT_EQ(server.requests().size(), 1U);
  EXPECT_FALSE(fs::exists(dir.file("file.bin")));
}

}  // namespace
