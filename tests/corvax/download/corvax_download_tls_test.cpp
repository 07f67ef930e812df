#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "corvax/core/download/corvax_download_impl.h"
#include "tests/corvax/support/gate.h"
#include "tests/corvax/support/test_dir.h"
#include "zendra/core/server_profile.h"

namespace {

struct Done {
  Gate gate;
  bool finished = false;
  int32_t status = 0;
  CorvaxErrorPtr error;
};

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

TEST(CorvaxDownloadTls, HttpsVerifiesTheServerWithTheClientTrust) {
  TestDir dir("dl_tls");
  const std::string cert = dir.file("cert.pem");
  const std::string key = dir.file("key.pem");
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/r.bin", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure body", "application/octet-stream");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/r.bin";

  // The system store does not know this server.
  Done refused;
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

  server.stop();
  thread.join();
}

}  // namespace
