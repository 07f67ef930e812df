/*
 * Tests for CorvaxDownloadImpl against a local HTTP server. A good download streams to disk in
 * several progress steps, creates missing folders and follows a redirect. An HTTP error, a cut
 * transfer, a silent listener and an unusable target each end with one error in the downloader
 * domain. Malformed or unsupported URLs are rejected inside the call and touch no files. Cancel
 * ends a running transfer with a single completion, and the stall limit fails a silent server but
 * not a slow one. Outcome collects each callback under its Gate, and the tests wait on that gate
 * before reading.
 */
#include "corvax/core/download/corvax_download_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/transfer_runtime.h"
#include "tests/corvax/support/gate.h"
#include "tests/corvax/support/local_http_server.h"
#include "tests/corvax/support/test_dir.h"

namespace {

namespace fs = std::filesystem;

// What one download reported, guarded by its gate.
struct Outcome {
  // Callbacks arrive on transfer threads, so the gate both guards the fields below and wakes
  // waitFor when update changes them.
  Gate gate;
  int completions = 0;
  // Starts at -100 so an unset status cannot be mistaken for 0 or 200, the values the tests
  // compare against.
  int32_t status = -100;
  CorvaxErrorPtr error;
  int progressCalls = 0;
  int32_t lastReceived = 0;
  int32_t lastTotal = 0;

  // Keeps only the last received/total pair, plus a count that lets a test see the progress came
  // in more than one step.
  ZOLTDownloadProgress progress() {
    return [this](int32_t received, int32_t total) {
      gate.update([&] {
        ++progressCalls;
        lastReceived = received;
        lastTotal = total;
      });
    };
  }
  ZOLTDownloadCompletion completion() {
    return [this](int32_t s, CorvaxErrorPtr e) {
      gate.update([&] {
        ++completions;
        status = s;
        error = e;
      });
    };
  }
  // Returns what Gate::waitFor returns; tests assert it is true before trusting any field.
  bool waitDone() {
    return gate.waitFor([this] { return completions > 0; });
  }
};

// Byte i is (i * 131) % 251; for example, i = 2 gives 262 % 251 = 11. The values repeat only every
// 251 bytes, so a chunk written at the wrong offset changes the compared content.
std::string pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) % 251);
  return data;
}

TEST(CorvaxDownloadImpl, StreamsBodyToDiskWithProgress) {
  // 3 MiB is 48 pieces of 64 KiB, so the extra 5 bytes make the last write a short one.
  const std::string body = pattern(3 * 1024 * 1024 + 5);
  LocalHttpServer http;
  http.server().Get("/files/r.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Writes at most 64 KiB per call; httplib calls the provider again
                               // at the next offset until the announced size is sent.
                               sink.write(body.data() + offset, std::min<size_t>(length, 65536));
                               return true;
                             });
  });
  http.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("root", "text/plain");
  });
  http.server().Get("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/files/r.bin");
  });
  http.start();
  TestDir dir("dl_ok");
  auto service = CorvaxDownloadImpl::create();

  Outcome ok;
  auto handle =
      service->downloadWithUrl(http.url("/files/r.bin"), dir.file("deep/er/r.bin"),
                               ZOLTDownloadPriorityDefault, ok.progress(), ok.completion());
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(ok.waitDone());
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.error, nullptr);
  EXPECT_GT(ok.progressCalls, 1);
  EXPECT_EQ(ok.lastReceived, static_cast<int32_t>(body.size()));
  EXPECT_EQ(ok.lastTotal, static_cast<int32_t>(body.size()));
  EXPECT_EQ(TestDir::read(dir.file("deep/er/r.bin")), body);
  // A handle whose download has already finished has nothing to cancel, so cancel answers false.
  EXPECT_FALSE(handle->cancel());  // finished

  Outcome root;
  // The URL has no path at all, and the request still reaches the "/" handler.
  service->downloadWithUrl("http://127.0.0.1:" + std::to_string(http.port()), dir.file("root"),
                           ZOLTDownloadPriorityDefault, nullptr, root.completion());
  ASSERT_TRUE(root.waitDone());
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(TestDir::read(dir.file("root")), "root");

  Outcome moved;
  service->downloadWithUrl(http.url("/old"), dir.file("moved"), ZOLTDownloadPriorityDefault,
                           nullptr, moved.completion());
  ASSERT_TRUE(moved.waitDone());
  EXPECT_EQ(moved.status, 200);
  // The redirect from /old is followed, and the saved file is the body served at /files/r.bin.
  EXPECT_EQ(TestDir::read(dir.file("moved")), body);
}

TEST(CorvaxDownloadImpl, HttpErrorRemovesFileAndReportsStatusAndReason) {
  LocalHttpServer http;
  http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such resource", "text/plain");
  });
  http.start();
  TestDir dir("dl_404");
  // A stale file already sits at the target; the 404 must remove it and must not save the error
  // body in its place.
  TestDir::write(dir.file("r.bin"), "stale content");
  Outcome out;
  CorvaxDownloadImpl::create()->downloadWithUrl(http.url("/missing"), dir.file("r.bin"),
                                                ZOLTDownloadPriorityDefault, nullptr,
                                                out.completion());
  ASSERT_TRUE(out.waitDone());
  EXPECT_EQ(out.status, 404);
  ASSERT_NE(out.error, nullptr);
  EXPECT_EQ(out.error->domain(), "com.corvax.error.downloader");
  EXPECT_EQ(out.error->code(), 1001);
  // The message is built from the status and the reason phrase; the response body "no such
  // resource" does not appear in it.
  EXPECT_EQ(out.error->message(), "Response.status = 404, response.reason = Not Found");
  EXPECT_EQ(out.error->localizedDescription(), "");
  EXPECT_FALSE(fs::exists(dir.file("r.bin")));
}

TEST(CorvaxDownloadImpl, FailuresWithoutAnAnswerEndWithOneError) {
  LocalHttpServer http;
  // Promises more than it sends, then drops the connection.
  http.server().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    // Announces 1,000,000 bytes but fails on its second call, so the connection drops after 1000.
    res.set_content_provider(1000000, "application/octet-stream",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               sink.write(std::string(1000, 'c').data(), 1000);
                               return true;
                             });
  });
  http.start();
  TestDir dir("dl_fail");
  auto service = CorvaxDownloadImpl::create();
  platform::TransferLimits limits;
  // The one-second stall limit ends the case whose listener never answers, so the loop does not
  // wait long on it.
  limits.stallLimit = std::chrono::seconds(1);
  service->setTransferLimits(limits);
  service->setRetryPolicy(CorvaxDownloadImpl::RetryPolicy{0});

  // A listener that never answers (the probe's socket stays open): the stall
  // limit ends the download.
  int deadPort = 0;
  {
    httplib::Server probe;
    deadPort = probe.bind_to_any_port("127.0.0.1");
  }
  // Makes is_a_dir a folder holding a file, so the third case's target is a directory that cannot
  // be written as a file.
  TestDir::write(dir.file("is_a_dir/keep"), "x");
  // A cut transfer keeps what it received, for a later download to continue.
  const struct {
    std::string url;
    std::string path;
    // When this is 0, no regular file may be left at the path; the is_a_dir folder itself stays,
    // so the check is is_regular_file rather than exists.
    size_t keptBytes;
  } cases[] = {
      {http.url("/cut"), dir.file("cut.bin"), 1000},
      {"http://127.0.0.1:" + std::to_string(deadPort) + "/x", dir.file("dead.bin"), 0},
      {http.url("/cut"), dir.file("is_a_dir"), 0},
  };
  for (const auto& c : cases) {
    Outcome out;
    service->downloadWithUrl(c.url, c.path, ZOLTDownloadPriorityDefault, nullptr, out.completion());
    ASSERT_TRUE(out.waitDone()) << c.url;
    EXPECT_NE(out.status, 200) << c.url;
    ASSERT_NE(out.error, nullptr) << c.url;
    EXPECT_EQ(out.error->domain(), "com.corvax.error.downloader") << c.url;
    if (c.keptBytes == 0) {
      EXPECT_FALSE(fs::is_regular_file(c.path)) << c.url;
    } else {
      EXPECT_EQ(TestDir::read(c.path), std::string(c.keptBytes, 'c')) << c.url;
    }
    // Every failure, with or without an answer, calls the completion exactly once.
    EXPECT_EQ(out.completions, 1);
  }
}

TEST(CorvaxDownloadImpl, RejectedUrlsCompleteAtOnceAndTouchNothing) {
  TestDir dir("dl_url");
  auto service = CorvaxDownloadImpl::create();
  const struct {
    const char* url;
    int32_t code;
    bool okStatus;
  } cases[] = {
      {"http://host/a b", 1000, true}, {"http://host/x\n", 1000, true},
      {"http:/host/x", 1000, true},    {"", 1000, true},
      {"gopher://host/x", 1000, true}, {"ftp://127.0.0.1/x.zip", 1005, false},
  };
  for (const auto& c : cases) {
    Outcome out;
    auto handle = service->downloadWithUrl(c.url, dir.file("sub/x"), ZOLTDownloadPriorityDefault,
                                           nullptr, out.completion());
    // A rejected URL produces no handle, so there is nothing to cancel.
    EXPECT_EQ(handle, nullptr) << c.url;
    ASSERT_EQ(out.completions, 1) << c.url;  // on the calling thread
    EXPECT_EQ(out.status == 200, c.okStatus) << c.url;
    ASSERT_NE(out.error, nullptr);
    EXPECT_EQ(out.error->code(), c.code) << c.url;
    EXPECT_EQ(out.error->domain(), "com.corvax.error.downloader");
    // The sub folder is never created, so each rejection comes before any work on the target's
    // folders.
    EXPECT_FALSE(fs::exists(dir.file("sub"))) << c.url;
  }
  std::string scheme, host, path;
  // splitUrl keeps the port in the host and the query in the path.
  ASSERT_TRUE(CorvaxDownloadImpl::splitUrl("https://h:8080/a/b?q=1", &scheme, &host, &path));
  EXPECT_EQ(host, "h:8080");
  EXPECT_EQ(path, "/a/b?q=1");
  ASSERT_TRUE(CorvaxDownloadImpl::splitUrl("http://h/a.zip?q=1#frag", &scheme, &host, &path));
  // The fragment is dropped, and the query stays.
  EXPECT_EQ(path, "/a.zip?q=1");
}

TEST(CorvaxDownloadImpl, CancelStopsTransferAndCompletesOnce) {
  Gate serverGate;
  bool release = false;
  LocalHttpServer http;
  http.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // The first 64 KiB go out at once; from then on the provider blocks until release, and once
    // released it returns false and ends the response.
    res.set_content_provider(10000000, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset >= 65536) {
                                 serverGate.waitFor([&] { return release; });
                               }
                               std::string chunk(65536, 's');
                               sink.write(chunk.data(), chunk.size());
                               return !release;
                             });
  });
  http.start();
  TestDir dir("dl_cancel");
  Outcome out;
  auto handle = CorvaxDownloadImpl::create()->downloadWithUrl(
      http.url("/slow"), dir.file("slow.bin"), ZOLTDownloadPriorityDefault, out.progress(),
      out.completion());
  ASSERT_NE(handle, nullptr);
  // Waiting for the first progress call makes sure cancel hits a transfer that is already running.
  ASSERT_TRUE(out.gate.waitFor([&] { return out.progressCalls > 0; }));
  EXPECT_TRUE(handle->cancel());
  // The first cancel took effect, so a second one answers false.
  EXPECT_FALSE(handle->cancel());
  // The transfer waits for a server that sends nothing more: the cancel
  // breaks its connection, so it ends and removes the partial file at once.
  EXPECT_TRUE(pollUntil([&] { return !fs::exists(dir.file("slow.bin")); }));
  // Waits until every transfer thread has finished, so a late second completion would show up in
  // the count below.
  EXPECT_TRUE(platform::waitForTransferThreads(std::chrono::seconds(30)));
  {
    std::lock_guard<std::mutex> guard(out.gate.mutex());
    EXPECT_EQ(out.completions, 1);
    // The answer's headers arrived before the cancel, so the status is 200 even though the error
    // is the cancel's 1003.
    EXPECT_EQ(out.status, 200);
    ASSERT_NE(out.error, nullptr);
    EXPECT_EQ(out.error->code(), 1003);
    EXPECT_EQ(out.error->message(), "cancel download");
  }
  // Releasing the blocked provider lets the server's thread finish; the count is then read again
  // to show nothing more was reported.
  serverGate.update([&] { release = true; });
  std::lock_guard<std::mutex> guard(out.gate.mutex());
  EXPECT_EQ(out.completions, 1);
}

}  // namespace

// A download ends when no byte arrived for the stall limit, however long it
// has run: a server that stops sending fails it, a slow one that keeps
// sending does not.
TEST(CorvaxDownloadImpl, StallLimitEndsASilentDownloadNotASlowOne) {
  Gate serverGate;
  bool release = false;
  LocalHttpServer http;
  http.server().Get("/stalls", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000000, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               // The first call sends 4096 bytes; every later call blocks until
                               // release, so nothing more arrives within the stall limit.
                               if (offset > 0) serverGate.waitFor([&] { return release; });
                               sink.write(std::string(4096, 's').data(), 4096);
                               return !release;
                             });
  });
  http.server().Get("/trickles", [](const httplib::Request&, httplib::Response& res) {
    // Thirty one-byte writes, each after 100 ms: about three seconds in all, with each gap well
    // under the one-second limit.
    res.set_content_provider(30, "application/octet-stream",
                             [](size_t, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(100));
                               return sink.write("t", 1);
                             });
  });
  http.start();
  TestDir dir("dl_stall");
  auto service = CorvaxDownloadImpl::create();
  platform::TransferLimits limits;
  limits.stallLimit = std::chrono::seconds(1);
  service->setTransferLimits(limits);
  service->setRetryPolicy(CorvaxDownloadImpl::RetryPolicy{0});

  Outcome stalled;
  service->downloadWithUrl(http.url("/stalls"), dir.file("stalled.bin"),
                           ZOLTDownloadPriorityDefault, nullptr, stalled.completion());
  ASSERT_TRUE(stalled.waitDone());
  EXPECT_EQ(stalled.status, 0);
  ASSERT_NE(stalled.error, nullptr);
  // A stall is reported as code 1002 with status 0.
  EXPECT_EQ(stalled.error->code(), 1002);
  EXPECT_EQ(stalled.error->message(), "connection failed: no data arrived within the stall limit");
  // What arrived before the stall is kept for a later download to continue.
  EXPECT_EQ(fs::file_size(dir.file("stalled.bin")), 4096U);
  // Releasing the provider lets the server's blocked thread return before the next download
  // starts.
  serverGate.update([&] { release = true; });

  // Three seconds in all, never a second without a byte.
  Outcome slow;
  service->downloadWithUrl(http.url("/trickles"), dir.file("slow.bin"), ZOLTDownloadPriorityDefault,
                           nullptr, slow.completion());
  ASSERT_TRUE(slow.waitDone());
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.error, nullptr);
  // All 30 bytes arrive and the download succeeds, even though it ran longer than the stall limit.
  EXPECT_EQ(TestDir::read(dir.file("slow.bin")), std::string(30, 't'));
}
