// Wire-layer figures of the configuration client: building a pull, opening a
// 1,000-entry answer, and a full round trip against curl on loopback.
#include <json/reader.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/config_server/config_server.h"
#include "tools/config_server/server_keys.h"
#include "zendra/core/base64.h"
#include "zendra/core/internal/net/zendra_pull_envelope.h"
#include "zendra/core/internal/net/zendra_request_factory.h"
#include "zendra/core/internal/util/crypto_util.h"
#include "zendra/core/server_profile.h"
#include "zendra/deps_impl/network_impl.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 2.5 ms elapsed gives 2500.
double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The same fixed values serve every build. custom_properties is also passed separately to
// CreateFullRequest.
zendra::ZendraConfig BenchConfig() {
  zendra::ZendraConfig config;
  config.app_id = "bench-app";
  config.app_key = "bench-secret";
  config.system_id = 10010;
  config.user_id = "user-1";
  config.logic_environment = "prod";
  config.language = "en";
  config.sdk_version = "0.1.19";
  config.app_version = "3.2.1";
  config.os_version = "10.0.19045";
  config.bundle_id = "com.example.bench";
  config.custom_properties = {{"channel", "beta"}, {"region", "eu"}};
  return config;
}

// The plain answer has code 0 and `entries` configs, and each value is itself JSON text kept as a
// string. toStyledString gives indented output, and the decode and the bare parse both read that
// output.
std::string AnswerDocument(int entries) {
  Json::Value doc(Json::objectValue);
  doc["code"] = 0;
  doc["msg"] = "ok";
  doc["context"] = "bench-context-1";
  doc["isOverwrite"] = true;
  Json::Value configs(Json::arrayValue);
  for (int i = 0; i < entries; ++i) {
    Json::Value c(Json::objectValue);
    c["key"] = "config.key." + std::to_string(i);
    c["op"] = 1;
    // Entry 3 carries "value number 3 with some text" as its config_value.
    c["value"] = R"({"config_value_type":1,"config_value":"value number )" + std::to_string(i) +
                 R"( with some text","switch_state":1})";
    c["debugInfo"] = "debug " + std::to_string(i);
    c["report"]["hitSubTaskID"] = std::to_string(1000 + i);
    c["bizContent"]["tab"]["expData"] = "exp" + std::to_string(i);
    c["bizContent"]["tab"]["conditionID"] = "cond" + std::to_string(i);
    configs.append(std::move(c));
  }
  doc["configs"] = std::move(configs);
  return doc.toStyledString();
}

// The plain text is AES-encrypted with an all-zero IV into a buffer of the same size,
// base64-encoded, and wrapped in the ret_code / cipher_text object that OpenPullAnswer is given.
std::string Seal(const std::string& plain, const std::string& key) {
  static const unsigned char zero[16] = {};
  std::vector<unsigned char> cipher(plain.size());
  zendra::AesEncrypt(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), key, zero,
                     cipher.data());
  std::string text;
  zendra::Base64Encode(cipher.data(), cipher.size(), &text);
  return R"({"ret_code":0,"cipher_text":")" + text + "\"}";
}

// Turns the network callback into a blocking wait. It fires once, so each round trip creates a
// fresh Waiter.
class Waiter : public zendra::INetworkCallback {
 public:
  void OnSuccess(std::string data, std::string key) override { Done(true, std::move(data), key); }
  void OnFail(zendra::NetworkResult) override { Done(false, {}, {}); }
  // Blocks until Done has run, then hands back the body and key. Both are empty after OnFail,
  // which returns false.
  bool Wait(std::string* body, std::string* key) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
    *body = body_;
    *key = key_;
    return ok_;
  }

 private:
  // All fields are set under the mutex before notify_all, so a Wait that sees done_ also sees ok_,
  // body_ and key_.
  void Done(bool ok, std::string body, std::string key) {
    std::lock_guard<std::mutex> lock(mutex_);
    ok_ = ok;
    body_ = std::move(body);
    key_ = std::move(key);
    done_ = true;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool ok_ = false;
  std::string body_, key_;
};

}  // namespace

int main() {
  std::string private_pem;
  std::string public_pem;
  // A 1024-bit pair is generated, and its public half goes into the server profile before any
  // envelope is built.
  if (!vantry_config_server::ServerKeys::GenerateRsaPem(1024, &private_pem, &public_pem)) {
    std::fprintf(stderr, "cannot make a key pair\n");
    return 1;
  }
  zendra::ServerProfile profile;
  profile.public_key_pem = public_pem;
  zendra::SetServerProfile(profile);
  const zendra::ZendraConfig config = BenchConfig();

  // 1. Build, sign and encrypt a full pull.
  const int build_runs = 3000;
  // The sizes are summed and printed in the header, so every build and parse has a result in use.
  size_t sink = 0;
  auto start = Clock::now();
  for (int i = 0; i < build_runs; ++i) {
    // The request is recreated on each run, so the time covers constructing it as well as building
    // the envelope.
    auto request = zendra::ZendraRequestFactory::CreateFullRequest(
        config, 4, config.custom_properties, {}, {});
    std::string key;
    std::string payload;
    zendra::BuildPullEnvelope(request->GetRequestJsonString(), &key, &payload);
    sink += payload.size();
  }
  // 3000 runs taking 1.5 s give 500 us each.
  const double build_us = MicrosSince(start) / build_runs;

  // 2. Open a 1,000-entry answer against jsoncpp's bare parse of the plain text.
  const std::string plain = AnswerDocument(1000);
  // The answer is sealed with this key. Opening it with the same key must yield 1000 configs, and
  // anything else returns 1.
  const std::string key = zendra::GenerateAesKey();
  const std::string body = Seal(plain, key);
  const int decode_runs = 200;
  start = Clock::now();
  for (int i = 0; i < decode_runs; ++i) {
    zendra::PullResponse response;
    if (zendra::OpenPullAnswer(body, key, &response) != 0 || response.configs.size() != 1000) {
      std::fprintf(stderr, "decode failed\n");
      return 1;
    }
  }
  const double decode_us = MicrosSince(start) / decode_runs;
  Json::CharReaderBuilder builder;
  start = Clock::now();
  for (int i = 0; i < decode_runs; ++i) {
    // A new reader on each run, so the baseline pays for reader setup each time as well.
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    reader->parse(plain.data(), plain.data() + plain.size(), &value, nullptr);
    sink += value.size();
  }
  const double parse_us = MicrosSince(start) / decode_runs;

  // 3. Round trip to the local server, fresh TLS each time, against curl.
  const fs::path dir = fs::temp_directory_path() / ("zendra_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // One space matching the config's app_id, system_id and environment, holding entries k0 to k99
    // with values v0 to v99. The round trip checks for exactly 100 configs.
    std::ofstream spaces(dir / "spaces.json");
    spaces << R"({"app_keys":{"bench-app":"bench-secret"},"spaces":[{"app_id":"bench-app",)"
           << R"("system_id":10010,"env":"prod","entries":[)";
    for (int i = 0; i < 100; ++i) {
      spaces << (i ? "," : "") << R"({"key":"k)" << i << R"(","value":{"config_value":"v)" << i
             << R"("}})";
    }
    spaces << "]}]}";
  }
  vantry_config_server::ConfigServer server;
  vantry_config_server::ServerOptions options;
  options.state_dir = (dir / "state").string();
  options.config_file = (dir / "spaces.json").string();
  std::string error;
  // A server that fails to start prints its error and ends the run with 1.
  if (!server.Start(options, &error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  // The profile is repointed to the local server's URL, public key and CA file.
  profile.release_url = server.base_url();
  profile.public_key_pem = server.keys().public_key_pem();
  profile.ca_file = server.keys().ca_file();
  zendra::SetServerProfile(profile);

  auto request =
      zendra::ZendraRequestFactory::CreateFullRequest(config, 4, config.custom_properties, {}, {});
  std::string aes_key;
  std::string payload;
  // The envelope is built once and written to payload.json, so the client and curl send the same
  // bytes.
  zendra::BuildPullEnvelope(request->GetRequestJsonString(), &aes_key, &payload);
  std::ofstream(dir / "payload.json", std::ios::binary) << payload;

  auto network = std::make_shared<zendra::NetworkImpl>();
  const int trips = 40;
  double client_total = 0;
  for (int i = 0; i < trips; ++i) {
    auto waiter = std::make_shared<Waiter>();
    // Each trip is timed from Request until the answer is opened, so decryption and decoding are
    // included.
    start = Clock::now();
    network->Request(0, 1, {}, {}, payload, aes_key, waiter);
    std::string answer;
    std::string answer_key;
    zendra::PullResponse response;
    if (!waiter->Wait(&answer, &answer_key) ||
        zendra::OpenPullAnswer(answer, answer_key, &response) != 0 ||
        response.configs.size() != 100) {
      std::fprintf(stderr, "client round trip failed\n");
      return 1;
    }
    client_total += MicrosSince(start);
  }
  // Waits up to 30 s for the client to go idle before the curl runs start.
  network->WaitForIdle(std::chrono::seconds(30));
  const double client_us = client_total / trips;

  // curl discards the body and prints only the HTTP status and its own time_total.
  const std::string curl =
      "curl -s -o /dev/null -w '%{http_code} %{time_total}\\n' --cacert '" +
      server.keys().ca_file() + "' -H 'Content-Type: application/json' --data-binary @'" +
      (dir / "payload.json").string() + "' " + server.base_url() + "/v3/config/pull";
  double curl_wall = 0;
  double curl_self = 0;
  int curl_ok = 0;
  for (int i = 0; i < trips; ++i) {
    start = Clock::now();
    // A failed popen stops the curl loop. Only runs that yield both fields with status 200 add to
    // curl_self and curl_ok.
    FILE* pipe = ::popen(curl.c_str(), "r");
    if (pipe == nullptr) break;
    int status = 0;
    double seconds = 0;
    const int got = std::fscanf(pipe, "%d %lf", &status, &seconds);
    ::pclose(pipe);
    curl_wall += MicrosSince(start);
    if (got == 2 && status == 200) {
      // time_total is in seconds, so 0.002 becomes 2000 us.
      curl_self += seconds * 1e6;
      ++curl_ok;
    }
  }
  server.Stop();
  fs::remove_all(dir);

  std::printf("configuration client wire layer (sink %zu)\n", sink);
  std::printf("%-58s %12s\n", "operation", "us/op");
  std::printf("%-58s %12.1f\n", "build + sign + encrypt full pull", build_us);
  std::printf("%-58s %12.1f\n", "decrypt + decode 1,000-entry answer", decode_us);
  std::printf("%-58s %12.1f\n", "jsoncpp bare parse of the same plain text", parse_us);
  std::printf("%-58s %12.2fx  (goal <= 2x)\n", "decode / bare parse", decode_us / parse_us);
  std::printf("%-58s %12.1f\n", "client full pull round trip (fresh TLS, 100 entries)", client_us);
  // The ratio is printed only when all 40 curl runs succeeded. For example, 2400 us for the client
  // against 2000 us for curl gives 1.20x.
  if (curl_ok == trips) {
    std::printf("%-58s %12.1f\n", "curl, same bytes, its own time_total", curl_self / trips);
    std::printf("%-58s %12.1f\n", "curl, same bytes, wall time incl. process start",
                curl_wall / trips);
    std::printf("%-58s %12.2fx  (goal <= 1.2x)\n", "client / curl time_total",
                client_us / (curl_self / trips));
  } else {
    std::printf("curl comparison unavailable (%d of %d curl runs succeeded)\n", curl_ok, trips);
  }
  return 0;
}
