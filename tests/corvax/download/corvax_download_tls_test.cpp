/*
 * Checks how CorvaxDownloadImpl handles TLS, using a local httplib::SSLServer whose self-signed
 * certificate is made fresh by the openssl tool for each test. fetch starts one download and
 * blocks until its completion has filled a Done, and each case then checks the status, the error
 * and the target file. The first test shows the certificate is refused by default and accepted
 * once the zendra server profile's ca_file names it. The second sets trust on the service itself
 * and checks that redirects from https to plain http are refused before any http request, while a
 * relative redirect on the same https server is followed.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "corvax/core/download/corvax_download_impl.h"
#include "tests/corvax/support/gate.h"
#include "tests/corvax/support/local_http_server.h"
#include "tests/corvax/support/test_dir.h"
#include "zendra/core/server_profile.h"

namespace {

// The completion callback writes all three result fields under gate, and finished is the flag
// fetch waits for, so the other fields are only read after it is set.
struct Done {
  Gate gate;
  bool finished = false;
  int32_t status = 0;
  CorvaxErrorPtr error;
};

// No progress callback is passed and the returned task handle is dropped, so a download started
// here cannot be cancelled; the caller's Done must outlive the wait, which it does because fetch
// blocks.
void fetch(CorvaxDownloadImpl& service, const std::string& url, const std::string& path,
           Done* done) {
  service.downloadWithUrl(url, path, ZOLTDownloadPriorityDefault, nullptr,
                          [done](int32_t status, CorvaxErrorPtr error) {
                            done->gate.update([&] {
                              done->finished = true;
                              done->status = status;
                              done->error = error;
                            });
                          });
  ASSERT_TRUE(done->gate.waitFor([done] { return done->finished; }));
}

// A self-signed certificate for 127.0.0.1, made with the openssl tool.
bool makeCertificate(const std::string& cert, const std::string& key) {
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " 2>/dev/null";
  // std::system gives 0 only when the shell command succeeded, so a missing openssl binary makes
  // the calling ASSERT fail.
  return std::system(cmd.c_str()) == 0;
}

TEST(CorvaxDownloadTls, HttpsVerifiesTheServerWithTheClientTrust) {
  TestDir dir("dl_tls");
  const std::string cert = dir.file("cert.pem");
  const std::string key = dir.file("key.pem");
  ASSERT_TRUE(makeCertificate(cert, key));

  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/r.bin", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure body", "application/octet-stream");
  });
  // bind_to_any_port picks a free port. listen_after_bind then serves on its own thread, and the
  // sleep loop keeps the first request from being sent before the server is running.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/r.bin";

  // The system store does not know this server.
  Done refused;
  // With no extra trust the handshake fails, so the error comes from the downloader domain and no
  // file is left at the target path.
  fetch(*CorvaxDownloadImpl::create(), url, dir.file("refused.bin"), &refused);
  EXPECT_NE(refused.status, 200);
  ASSERT_NE(refused.error, nullptr);
  EXPECT_EQ(refused.error->domain(), "com.corvax.error.downloader");
  EXPECT_FALSE(std::filesystem::exists(dir.file("refused.bin")));

  // Trusting its certificate through the configuration client's profile.
  const zendra::ServerProfile saved = zendra::GetServerProfile();
  zendra::ServerProfile profile = saved;
  profile.ca_file = cert;
  zendra::SetServerProfile(profile);
  Done trusted;
  fetch(*CorvaxDownloadImpl::create(), url, dir.file("ok.bin"), &trusted);
  zendra::SetServerProfile(saved);
  EXPECT_EQ(trusted.status, 200);
  EXPECT_EQ(trusted.error, nullptr);
  EXPECT_EQ(TestDir::read(dir.file("ok.bin")), "secure body");

  // stop makes listen_after_bind return, so the join that follows can end.
  server.stop();
  thread.join();
}

// An https download goes on over https only: a redirect to plain http is
// refused, naming both addresses, before anything is asked of the http
// server; one to another https address is followed.
TEST(CorvaxDownloadTls, AnHttpsDownloadIsNotRedirectedToHttp) {
  TestDir dir("dl_tls_redirect");
  const std::string cert = dir.file("cert.pem");
  const std::string key = dir.file("key.pem");
  ASSERT_TRUE(makeCertificate(cert, key));

  // plainHits counts every request that reaches the http server and is only changed under
  // plainGate, which is why it is read under that gate's mutex below.
  int plainHits = 0;
  Gate plainGate;
  LocalHttpServer plain;
  plain.server().Get("/r.bin", [&](const httplib::Request&, httplib::Response& res) {
    plainGate.update([&] { ++plainHits; });
    res.set_content("plain body", "application/octet-stream");
  });
  plain.start();

  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/down", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.url("/r.bin"));
  });
  server.Get("/upper", [&](const httplib::Request&, httplib::Response& res) {
    // The scheme is written in capitals, so refusing this redirect shows the http check does not
    // depend on letter case.
    res.set_redirect("HTTP://127.0.0.1:" + std::to_string(plain.port()) + "/r.bin");
  });
  server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    // This relative target is resolved against /moved to /files/r.bin on the same https server,
    // which answers with the secure body.
    res.set_redirect("files/r.bin");
  });
  server.Get("/files/r.bin", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure body", "application/octet-stream");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string base = "https://127.0.0.1:" + std::to_string(port);

  auto service = CorvaxDownloadImpl::create();
  CorvaxDownloadTrust trust;
  trust.caFile = cert;
  service->setTrust(trust);
  // The retry policy uses 3 retries and 1 ms delays, so any retry in these cases costs almost no
  // time.
  service->setRetryPolicy({3, std::chrono::milliseconds(1), std::chrono::milliseconds(1)});

  Done downgraded;
  fetch(*service, base + "/down", dir.file("down.bin"), &downgraded);
  // The reported status is the redirect's own 302, and the error code is 1001, the same code used
  // for other refused server answers.
  EXPECT_EQ(downgraded.status, 302);
  ASSERT_NE(downgraded.error, nullptr);
  EXPECT_EQ(downgraded.error->code(), 1001);
  EXPECT_EQ(downgraded.error->message(), "Response.status = 302, refused the redirect from " +
                                             base + "/down to " + plain.url("/r.bin") +
                                             ": an https download does not continue over http");
  EXPECT_FALSE(std::filesystem::exists(dir.file("down.bin")));

  Done upper;
  fetch(*service, base + "/upper", dir.file("upper.bin"), &upper);
  ASSERT_NE(upper.error, nullptr);
  EXPECT_NE(upper.error->message().find("an https download does not continue over http"),
            std::string::npos)
      << upper.error->message();
  {
    // Zero hits after both refused redirects shows the refusal came before any request was sent
    // over http.
    std::lock_guard<std::mutex> guard(plainGate.mutex());
    EXPECT_EQ(plainHits, 0) << "nothing was asked over http";
  }

  Done moved;
  fetch(*service, base + "/moved", dir.file("moved.bin"), &moved);
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(moved.error, nullptr);
  EXPECT_EQ(TestDir::read(dir.file("moved.bin")), "secure body");

  server.stop();
  thread.join();
}

}  // namespace
