// What a download takes from a server that sends more, or other, than the
// file: a body past its bound, an encoded body, a range of a bogus size, a
// disk that fills up.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>

#include "corvax/core/download/corvax_download_impl.h"
#include "tests/corvax/support/gate.h"
#include "tests/corvax/support/local_http_server.h"
#include "tests/corvax/support/scripted_http_server.h"
#include "tests/corvax/support/test_dir.h"
#include "tests/corvax/support/tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  Gate gate;
  int completions = 0;
  int32_t status = -100;
  CorvaxErrorPtr error;
  int32_t mostReceived = 0;

  ZOLTDownloadProgress progress() {
    return [this](int32_t received, int32_t) {
      gate.update([&] { mostReceived = std::max(mostReceived, received); });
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
  bool waitDone() {
    return gate.waitFor([this] { return completions > 0; });
  }
  std::string message() {
    return error ? std::to_string(error->code()) + " " + error->message() : "no error";
  }
};

std::shared_ptr<CorvaxDownloadImpl> quickService() {
  auto service = CorvaxDownloadImpl::create();
  service->setRetryPolicy(
      {3, std::chrono::milliseconds(1), std::chrono::milliseconds(1)});  // retries are visible
  return service;
}

std::string gzipOf(const std::string& data) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The bound is the item's size when the caller gives one, else the hub's
// maximum; a body that passes it is cut off at once, never retried, and
// leaves no file. A body of exactly the bound is the file.
TEST(CorvaxDownloadBound, AnAnswerPastItsBoundIsCutOffAndLeavesNothing) {
  constexpr size_t kBound = 100000;
  const std::string big(4 * 1024 * 1024, 'b');
  std::atomic<int> hits{0};
  LocalHttpServer http;
  http.server().Get("/with-length", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(big, "application/octet-stream");
  });
  // No length: sent in chunks, as a stream that never says how long it is.
  http.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t offset, httplib::DataSink& sink) {
                                       if (offset >= big.size()) {
                                         sink.done();
                                         return true;
                                       }
                                       return sink.write(big.data() + offset, 32768);
                                     });
  });
  http.server().Get("/exact", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(std::string(kBound, 'e'), "application/octet-stream");
  });
  http.start();
  TestDir dir("dl_bound");

  const struct Case {
    const char* name;
    const char* path;
    uint64_t itemBound;  // 0: the hub's maximum, set to kBound
    const char* text;    // empty: the download succeeds
  } cases[] = {
      {"a length past the item's size", "/with-length", kBound,
       "Response.status = 200, the answer announces 4194304 bytes, more than the 100000 bytes "
       "allowed"},
      {"a chunked body past the item's size", "/chunked", kBound,
       "Response.status = 200, the answer is longer than the 100000 bytes allowed"},
      {"a chunked body past the hub's maximum", "/chunked", 0,
       "Response.status = 200, the answer is longer than the 100000 bytes allowed"},
      {"a length past the hub's maximum", "/with-length", 0, "more than the 100000 bytes allowed"},
      {"exactly the item's size", "/exact", kBound, ""},
      {"exactly the hub's maximum", "/exact", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = quickService();
    service->setMaxDownloadBytes(kBound);
    hits = 0;
    Outcome out;
    const std::string target = dir.file("r.bin");
    service->downloadWithUrlLimit(http.url(c.path), target, ZOLTDownloadPriorityDefault,
                                  c.itemBound, out.progress(), out.completion());
    ASSERT_TRUE(out.waitDone());
    std::lock_guard<std::mutex> guard(out.gate.mutex());
    EXPECT_LE(out.mostReceived, static_cast<int32_t>(kBound));
    if (std::string(c.text).empty()) {
      EXPECT_EQ(out.status, 200);
      EXPECT_EQ(out.error, nullptr) << out.message();
      EXPECT_EQ(fs::file_size(target), kBound);
      continue;
    }
    EXPECT_EQ(out.status, 200);
    ASSERT_NE(out.error, nullptr);
    EXPECT_EQ(out.error->domain(), "com.corvax.error.downloader");
    EXPECT_EQ(out.error->code(), 1001) << out.message();
    EXPECT_NE(out.error->message().find(c.text), std::string::npos) << out.message();
    EXPECT_EQ(hits.load(), 1) << "a refused answer is not asked for again";
    EXPECT_FALSE(fs::exists(target));
  }
}

// No encoding is asked for; an answer encoded all the same is refused at
// once, its compressed length never taken for the file's, and nothing of it
// is kept to be continued.
TEST(CorvaxDownloadBound, AnEncodedAnswerIsRefusedAndNotKept) {
  const std::string content(100000, 'z');
  ScriptedHttpServer server(gzipOf(content), "\"gz-1\"");
  ScriptedHttpServer::Step encoded;
  encoded.extraHeaders = "Content-Encoding: gzip\r\n";
  server.script({encoded});
  TestDir dir("dl_gzip");
  auto service = quickService();
  Outcome out;
  service->downloadWithUrlLimit(server.url("/r.bin"), dir.file("r.bin"),
                                ZOLTDownloadPriorityDefault, content.size(), nullptr,
                                out.completion());
  ASSERT_TRUE(out.waitDone());
  EXPECT_EQ(out.status, 200);
  ASSERT_NE(out.error, nullptr);
  EXPECT_EQ(out.error->code(), 1001) << out.message();
  EXPECT_EQ(out.error->message(),
            "Response.status = 200, the answer is encoded (Content-Encoding: gzip) although no "
            "encoding was accepted");
  EXPECT_FALSE(fs::exists(dir.file("r.bin")));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].acceptEncoding, "identity");

  // The next download of the same address starts from nothing.
  server.replace(content, "\"plain-1\"");
  Outcome plain;
  service->downloadWithUrlLimit(server.url("/r.bin"), dir.file("r.bin"),
                                ZOLTDownloadPriorityDefault, content.size(), nullptr,
                                plain.completion());
  ASSERT_TRUE(plain.waitDone());
  EXPECT_EQ(plain.error, nullptr) << plain.message();
  EXPECT_EQ(TestDir::read(dir.file("r.bin")), content);
  seen = server.requests();
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[1].range, "");
}

// A continued transfer whose Content-Range claims a file larger than the
// bound is the server's fault, not a lack of room.
TEST(CorvaxDownloadBound, ABogusRangeTotalIsRefusedAsTheServersAnswer) {
  const std::string content(200000, 'r');
  ScriptedHttpServer server(content, "\"r-1\"");
  ScriptedHttpServer::Step cut;
  cut.cutAfter = 50000;
  ScriptedHttpServer::Step bogus;
  bogus.rangeTotal = "999999999999999999";
  server.script({cut, bogus});
  TestDir dir("dl_range_total");
  Outcome out;
  quickService()->downloadWithUrlLimit(server.url("/r.bin"), dir.file("r.bin"),
                                       ZOLTDownloadPriorityDefault, content.size(), nullptr,
                                       out.completion());
  ASSERT_TRUE(out.waitDone());
  EXPECT_EQ(out.status, 206);
  ASSERT_NE(out.error, nullptr);
  EXPECT_EQ(out.error->code(), 1001) << out.message();
  EXPECT_NE(out.error->message().find("the Content-Range gives a file of 999999999999999999 bytes, "
                                      "more than the 200000 bytes allowed"),
            std::string::npos)
      << out.message();
  EXPECT_EQ(server.requests().size(), 2U);
  EXPECT_FALSE(fs::exists(dir.file("r.bin")));
}

// A disk that fills during the download is no room, with the cause; a
// target that cannot be opened is the target file's fault.
TEST(CorvaxDownloadBound, AFullDiskIsNoRoomAndAnUnusableTargetIsTheFiles) {
  TestDir dir("dl_disk");
  LocalHttpServer http;
  const std::string big(3 * 1024 * 1024, 'f');
  // No length, so nothing warns before the disk is full.
  http.server().Get("/r.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t offset, httplib::DataSink& sink) {
                                       if (offset >= big.size()) {
                                         sink.done();
                                         return true;
                                       }
                                       return sink.write(big.data() + offset, 65536);
                                     });
  });
  http.start();
  TestDir::write(dir.file("plain"), "a file where a folder should be");

  auto service = quickService();
  Outcome unusable;
  service->downloadWithUrl(http.url("/r.bin"), dir.file("plain/r.bin"), ZOLTDownloadPriorityDefault,
                           nullptr, unusable.completion());
  ASSERT_TRUE(unusable.waitDone());
  ASSERT_NE(unusable.error, nullptr);
  EXPECT_EQ(unusable.error->code(), 1004) << unusable.message();
  EXPECT_NE(unusable.error->message().find("cannot open target file"), std::string::npos)
      << unusable.message();
  EXPECT_EQ(TestDir::read(dir.file("plain")), "a file where a folder should be");

  TmpfsMount disk(dir.file("small"), "1m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root; the full disk skipped";
  Outcome full;
  service->downloadWithUrl(http.url("/r.bin"), dir.file("small/r.bin"), ZOLTDownloadPriorityDefault,
                           nullptr, full.completion());
  ASSERT_TRUE(full.waitDone());
  ASSERT_NE(full.error, nullptr);
  EXPECT_EQ(full.error->code(), 1007) << full.message();
  EXPECT_NE(full.error->message().find("not enough disk space: cannot write target file"),
            std::string::npos)
      << full.message();
  EXPECT_NE(full.error->message().find("No space left on device"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.file("small/r.bin")));
}

}  // namespace
