#include "platform/transfer_runtime.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_transfer.h"
#include "tests/platform/support/unanswered_listener.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Generous: the machine may be loaded; the tests wait on conditions.
constexpr seconds kWait{60};

// Something a test thread waits for.
class Signal {
 public:
  void set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kWait, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// An HTTP server on 127.0.0.1 with the behaviours the runtime must survive:
// "/silent" answers nothing until released, "/trickle" sends its 20-byte body
// a byte every 100 ms, "/to-silent" redirects to "/silent".
class SlowServer {
 public:
  SlowServer() {
    server_.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
      arrived_.set();
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait_for(lock, kWait, [this] { return released_; });
      res.set_content("late", "text/plain");
    });
    server_.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(20, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(milliseconds(100));
        return sink.write("x", 1);
      });
    });
    server_.Get("/to-silent", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/silent");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(milliseconds(1));
  }
  ~SlowServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
      cv_.notify_all();
    }
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool waitForArrival() { return arrived_.wait(); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  Signal arrived_;
};

// One GET through the runtime on a transfer thread.
struct Exchange {
  std::shared_ptr<Transfer> transfer;
  Signal done;
  httplib::Error error = httplib::Error::Success;
  int status = 0;
  std::string body;

  void start(const std::string& base, const std::string& path) {
    ASSERT_EQ(startTransferThread([this, base, path] {
                httplib::Client client(base);
                client.set_follow_location(true);
                attachHttpClient(client, transfer.get(), TransferTrust());
                auto result = client.Get(path, [this](const char* data, size_t length) {
                  transfer->progressed();
                  body.append(data, length);
                  return true;
                });
                error = result.error();
                if (result) status = result->status;
                done.set();
              }),
              TransferStart::kStarted);
  }
};

std::shared_ptr<Transfer> makeTransfer(milliseconds connect, milliseconds deadline,
                                       milliseconds stall) {
  TransferLimits limits;
  limits.connectTimeout = connect;
  limits.deadline = deadline;
  limits.stallLimit = stall;
  return std::make_shared<Transfer>(limits);
}

TEST(TransferRuntime, ThreadsAreCountedIgnoreBrokenPipesAndSurviveExceptions) {
  ASSERT_TRUE(waitForTransferThreads(kWait));
  Signal release;
  Signal checked;
  std::atomic<bool> pipeBlocked{false};
  ASSERT_EQ(startTransferThread([&] {
              sigset_t mask;
              pthread_sigmask(SIG_BLOCK, nullptr, &mask);
              pipeBlocked = sigismember(&mask, SIGPIPE) == 1;
              checked.set();
              release.wait();
            }),
            TransferStart::kStarted);
  ASSERT_EQ(startTransferThread([] { throw std::runtime_error("boom"); }), TransferStart::kStarted);
  ASSERT_TRUE(checked.wait());
  EXPECT_TRUE(pipeBlocked.load());
  EXPECT_GE(runningTransferThreads(), 1);
  EXPECT_FALSE(waitForTransferThreads(milliseconds(50)));
  release.set();
  EXPECT_TRUE(waitForTransferThreads(kWait));
  EXPECT_EQ(runningTransferThreads(), 0);
}

// A stop reaches the exchange wherever it waits: for an answer, after a
// redirect (a socket of a second client), or while the connection is still
// being set up. Each stop is answered once.
TEST(TransferRuntime, StopBreaksTheExchangeWhereverItWaits) {
  SlowServer server;
  UnansweredListener unanswered;
  struct Case {
    const char* name;
    std::string base;
    const char* path;
    bool waitForServer;
  };
  const Case cases[] = {
      {"waiting for the answer", server.base(), "/silent", true},
      {"after a redirect", server.base(), "/to-silent", true},
      {"while connecting", unanswered.base(), "/", false},
  };
  for (const Case& c : cases) {
    Exchange exchange;
    // No limit would end these on their own within the test's wait.
    exchange.transfer = makeTransfer(seconds(300), milliseconds(0), milliseconds(0));
    exchange.start(c.base, c.path);
    if (c.waitForServer) {
      ASSERT_TRUE(server.waitForArrival()) << c.name;
    } else {
      std::this_thread::sleep_for(milliseconds(200));
    }
    EXPECT_TRUE(exchange.transfer->stop()) << c.name;
    EXPECT_FALSE(exchange.transfer->stop(TransferStop::kDeadline)) << c.name;
    ASSERT_TRUE(exchange.done.wait()) << c.name;
    EXPECT_NE(exchange.error, httplib::Error::Success) << c.name;
    EXPECT_EQ(exchange.transfer->stopReason(), TransferStop::kStopped) << c.name;
  }
  EXPECT_TRUE(waitForTransferThreads(kWait));
}

TEST(TransferRuntime, ConnectTimeOutEndsAnUnansweredConnect) {
  UnansweredListener unanswered;
  Exchange exchange;
  exchange.transfer = makeTransfer(milliseconds(300), milliseconds(0), milliseconds(0));
  exchange.start(unanswered.base(), "/");
  ASSERT_TRUE(exchange.done.wait());
  EXPECT_EQ(exchange.error, httplib::Error::ConnectionTimeout);
  EXPECT_EQ(exchange.transfer->stopReason(), TransferStop::kNone);
}

// A server that keeps sending a byte now and then is ended by a deadline,
// not by a stall limit longer than its pauses; one that sends nothing at all
// is ended by the stall limit.
TEST(TransferRuntime, DeadlineAndStallLimit) {
  SlowServer server;
  struct Case {
    const char* name;
    const char* path;
    milliseconds deadline;
    milliseconds stall;
    TransferStop expected;
    bool completes;
  };
  const Case cases[] = {
      {"trickle past the deadline", "/trickle", milliseconds(700), milliseconds(0),
       TransferStop::kDeadline, false},
      {"trickle within the stall limit", "/trickle", milliseconds(0), seconds(5),
       TransferStop::kNone, true},
      {"silence past the stall limit", "/silent", milliseconds(0), milliseconds(500),
       TransferStop::kStalled, false},
  };
  for (const Case& c : cases) {
    Exchange exchange;
    exchange.transfer = makeTransfer(seconds(10), c.deadline, c.stall);
    exchange.start(server.base(), c.path);
    ASSERT_TRUE(exchange.done.wait()) << c.name;
    EXPECT_EQ(exchange.transfer->stopReason(), c.expected) << c.name;
    if (c.completes) {
      EXPECT_EQ(exchange.status, 200) << c.name;
      EXPECT_EQ(exchange.body, std::string(20, 'x')) << c.name;
    } else {
      EXPECT_NE(exchange.error, httplib::Error::Success) << c.name;
      EXPECT_LT(exchange.body.size(), 20U) << c.name;
    }
  }
  EXPECT_TRUE(waitForTransferThreads(kWait));
}

// What the exit test's child saw, read by a handler that runs after the
// runtime's own exit handler.
Exchange* g_exitExchange = nullptr;
std::atomic<bool> g_hashingLeft{false};

// At exit every transfer still running is stopped, transfer threads and
// OpenSSL users are waited for, and nothing new starts once exit has begun.
TEST(TransferRuntime, ExitStopsTransfersAndWaitsForOpenSslUsers) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  SlowServer server;
  EXPECT_EXIT(
      {
        // Registered before the runtime's handler, so it runs after it.
        std::atexit([] {
          const bool started = startTransferThread([] {}) == TransferStart::kStarted;
          const CryptoUse use;
          std::fprintf(stderr, "after exit: %s, hashing left %d, thread %d, crypto %d\n",
                       transferStopText(g_exitExchange->transfer->stopReason()),
                       g_hashingLeft.load() ? 1 : 0, started ? 1 : 0, use.granted() ? 1 : 0);
        });
        prepareTransferRuntime();
        g_exitExchange = new Exchange;
        g_exitExchange->transfer = makeTransfer(seconds(300), milliseconds(0), milliseconds(0));
        static Signal hashing;
        // A hashing loop as the hub runs on its workers, still busy at exit.
        std::thread([] {
          const CryptoUse use;
          if (!use.granted()) return;
          EVP_MD_CTX* ctx = EVP_MD_CTX_new();
          EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
          const std::string block(1 << 16, 'a');
          hashing.set();
          while (!CryptoUse::exiting()) EVP_DigestUpdate(ctx, block.data(), block.size());
          std::this_thread::sleep_for(milliseconds(300));  // finishing up
          EVP_MD_CTX_free(ctx);
          g_hashingLeft = true;
        }).detach();
        g_exitExchange->start(server.base(), "/silent");
        ASSERT_TRUE(server.waitForArrival());
        ASSERT_TRUE(hashing.wait());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "after exit: the process is exiting, hashing left 1, thread 0, crypto 0");
}

}  // namespace
}  // namespace platform
