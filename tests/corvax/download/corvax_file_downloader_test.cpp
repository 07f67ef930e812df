/*
 * Tests the queue in CorvaxFileDownloader, which runs downloads through the download service held
 * in a CorvaxParam. HoldingServer blocks each request to /hold/<n> until the test opens n and
 * records the order in which requests arrived, so the test controls when each running download
 * ends. The first test queues six downloads and checks that four run at once and that waiting ones
 * start first in, first out as places free. The second checks that with no service the download
 * fails at once through its completion and leaves nothing running or waiting.
 */
#include "corvax/core/download/corvax_file_downloader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "corvax/core/download/corvax_download_impl.h"
#include "tests/corvax/support/gate.h"
#include "tests/corvax/support/local_http_server.h"
#include "tests/corvax/support/test_dir.h"

namespace {

// Every request to /hold/<n> waits until the test opens gate n.
class HoldingServer {
 public:
  // Each handler records its n on arrival, then blocks inside gate_ until open_ holds n. The body
  // "body<n>" lets the test match each file to its request.
  HoldingServer() {
    http_.server().Get(R"(/hold/(\d+))",
                       [this](const httplib::Request& req, httplib::Response& res) {
                         const int n = std::stoi(req.matches[1]);
                         gate_.update([&] {
                           arrived_.push_back(n);
                           ++inFlight_;
                         });
                         gate_.waitFor([&] { return open_.count(n) != 0; });
                         gate_.update([&] { --inFlight_; });
                         res.set_content("body" + std::to_string(n), "text/plain");
                       });
    http_.start();
  }
  // The body opens gates 0 to 99 so held handlers can return. Members are destroyed after the body
  // in reverse order, so http_, declared last, is torn down while gate_ and open_ still exist.
  ~HoldingServer() {
    gate_.update([&] {
      for (int i = 0; i < 100; ++i) open_.insert({i, true});
    });
  }
  HoldingServer(const HoldingServer&) = delete;
  HoldingServer& operator=(const HoldingServer&) = delete;

  void open(int n) {
    gate_.update([&] { open_[n] = true; });
  }
  // arrived_ only grows, so once the count is reached the wait stays satisfied.
  bool waitArrived(size_t count) {
    return gate_.waitFor([&] { return arrived_.size() >= count; });
  }
  std::vector<int> arrived() {
    std::lock_guard<std::mutex> guard(gate_.mutex());
    return arrived_;
  }
  std::string url(int n) const { return http_.url("/hold/" + std::to_string(n)); }

 private:
  Gate gate_;
  std::vector<int> arrived_;
  std::map<int, bool> open_;
  int inFlight_ = 0;
  LocalHttpServer http_;
};

// The service goes into depends.download before initMediatorCenter runs. Passing nullptr gives a
// param without a download service, which the second test relies on.
std::shared_ptr<CorvaxParam> paramWithService(std::shared_ptr<ZOLTDownloadProtocol> service) {
  auto param = std::make_shared<CorvaxParam>();
  param->depends.download = std::move(service);
  param->initMediatorCenter();
  return param;
}

TEST(CorvaxFileDownloader, RunsFourAtOnceFirstInFirstOut) {
  HoldingServer server;
  TestDir dir("fd_four");
  auto downloader = CorvaxFileDownloader::create();
  downloader->setHubParam(paramWithService(CorvaxDownloadImpl::create()));

  Gate done;
  std::map<int, std::pair<int, int32_t>> results;  // n -> (calls, status)
  std::vector<std::shared_ptr<CorvaxFileDownloadToken>> tokens;
  for (int n = 1; n <= 6; ++n) {
    tokens.push_back(downloader->download(server.url(n), dir.file("f" + std::to_string(n)), 0,
                                          nullptr, [&, n](int32_t status, CorvaxErrorPtr) {
                                            done.update([&] {
                                              results[n].first++;
                                              results[n].second = status;
                                            });
                                          }));
  }
  // Four arrivals with six downloads queued means two are held back: four running, two waiting.
  ASSERT_TRUE(server.waitArrived(4));
  EXPECT_EQ(downloader->runningCount(), 4u);
  EXPECT_EQ(downloader->waitingCount(), 2u);
  // A token that has not started yet refuses cancel, so the sixth download stays in the queue.
  EXPECT_FALSE(tokens[5]->cancel());  // still waiting: cannot be cancelled

  // Finishing 3 frees one place and the oldest waiting download, 5, starts. Opening 1 next lets 6
  // in, which shows the first-in, first-out order.
  server.open(3);
  ASSERT_TRUE(server.waitArrived(5));
  EXPECT_EQ(server.arrived().back(), 5);
  EXPECT_EQ(downloader->waitingCount(), 1u);
  server.open(1);
  ASSERT_TRUE(server.waitArrived(6));
  EXPECT_EQ(server.arrived().back(), 6);

  for (int n : {2, 4, 5, 6}) server.open(n);
  // Each n must see exactly one completion with status 200, and its file must hold "body<n>".
  ASSERT_TRUE(done.waitFor([&] { return results.size() == 6; }));
  for (const auto& entry : results) {
    EXPECT_EQ(entry.second.first, 1) << entry.first;
    EXPECT_EQ(entry.second.second, 200) << entry.first;
    EXPECT_EQ(TestDir::read(dir.file("f" + std::to_string(entry.first))),
              "body" + std::to_string(entry.first));
  }
  // runningCount is polled because a place may be freed only after the completion callback has
  // run.
  EXPECT_TRUE(pollUntil([&] { return downloader->runningCount() == 0; }));
}

TEST(CorvaxFileDownloader, MissingServiceFailsAndFreesThePlace) {
  // The false pass sets no param at all; the true pass sets a param whose service is null. Both
  // must fail the same way.
  for (bool withParam : {false, true}) {
    auto downloader = CorvaxFileDownloader::create();
    if (withParam) downloader->setHubParam(paramWithService(nullptr));
    int calls = 0;
    int32_t status = 200;
    CorvaxErrorPtr error;
    // The address and the path are never reached. The completion runs before download returns,
    // since calls is checked right after with no wait.
    downloader->download("http://127.0.0.1:1/x", "/nonexistent/x", 0, nullptr,
                         [&](int32_t s, CorvaxErrorPtr e) {
                           ++calls;
                           status = s;
                           error = e;
                         });
    EXPECT_EQ(calls, 1);
    EXPECT_NE(status, 200);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), "com.corvax.error.downloader");
    // Code 1006 in the downloader domain marks a missing service, and both counts dropping back to
    // zero shows the place was freed.
    EXPECT_EQ(error->code(), 1006);
    EXPECT_EQ(downloader->runningCount(), 0u);
    EXPECT_EQ(downloader->waitingCount(), 0u);
  }
}

}  // namespace
