/*
 * Runs an HTTPS test server that answers encrypted config pulls from a ConfigSpaceStore and lets
 * tests steer it through admin paths. Start loads the keys, fills the store through Reload, binds,
 * runs the listener on its own thread and records its URL in the state directory; Stop undoes the
 * last two steps. HandlePull unwraps the envelope's key, decrypts and records the pull, checks its
 * MD5 signature and encrypts the store's answer under the same key. Injected faults are consumed
 * per pull under mutex_, which also guards the recorded pulls.
 */
#include "tools/config_server/config_server.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "tools/common/exclusive_port.h"
#include "tools/config_server/resource_publisher.h"
#include "zendra/core/base64.h"
#include "zendra/core/internal/util/crypto_util.h"
#include "zendra/core/internal/util/json_util.h"
#include "zendra/core/server_profile.h"

namespace vantry_config_server {
namespace {

// Answer "ret_code" values of the server's own checks.
constexpr int kBadEnvelope = 1;
constexpr int kUndecryptable = 2;
constexpr int kBadSignature = 3;
constexpr int kUnknownApp = 4;
// The 101st recorded pull drops the oldest.
constexpr size_t kKeptPulls = 100;

const unsigned char kZeroCounter[16] = {};

// Builds {"ret_code":N} with no cipher_text; pop_back drops the line feed that ToCompactText ends
// with.
std::string RetCodeOnly(int code) {
  Json::Value answer(Json::objectValue);
  answer["ret_code"] = code;
  std::string text = zendra::ToCompactText(answer);
  text.pop_back();
  return text;
}

std::string Encrypt(const std::string& plain, const std::string& aes_key) {
  std::vector<unsigned char> cipher(plain.size());
  zendra::AesEncrypt(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), aes_key,
                     kZeroCounter, cipher.data());
  std::string text;
  zendra::Base64Encode(cipher.data(), cipher.size(), &text);
  return text;
}

// Integers become decimal text whether sent as numbers or strings, so 7 and "7" sign alike; any
// other type, or a missing member, gives an empty string.
std::string MemberText(const Json::Value& object, const char* name) {
  const Json::Value& member = object[name];
  if (member.isString()) return member.asString();
  if (member.isIntegral())
    return member.isUInt64() ? std::to_string(member.asUInt64()) : std::to_string(member.asInt64());
  return {};
}

void SendJson(httplib::Response& res, const Json::Value& value, int status = 200) {
  res.status = status;
  res.set_content(value.toStyledString(), "application/json");
}

}  // namespace

ConfigServer::ConfigServer() = default;

ConfigServer::~ConfigServer() {
  Stop();
}

std::string ConfigServer::base_url() const {
  return "https://" + options_.host + ":" + std::to_string(port_);
}

void ConfigServer::SetFaults(const Faults& faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ = faults;
}

// A negative count never runs out; a positive one is spent per pull and clears faults_ at zero.
// With count 2 the first pull leaves 1, the second leaves 0 and resets, and the third is normal.
// Inactive faults or a count of 0 return false.
bool ConfigServer::TakeFault(Faults* fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!faults_.Active() || faults_.count == 0) return false;
  *fault = faults_;
  if (faults_.count > 0 && --faults_.count == 0) faults_ = Faults();
  return true;
}

// A failed read of the published updates changes nothing; with no file, updates applied before a
// failing one stay applied.
bool ConfigServer::Reload(std::string* error) {
  std::vector<Json::Value> published;
  if (!ReadPublished(options_.state_dir, &published, error)) return false;
  if (options_.config_file.empty()) {
    // Without a file the spaces are what was set while running (a restart
    // keeps them); published entries are added to them.
    for (const auto& update : published) {
      if (!store_.ApplyUpdate(update, error)) return false;
    }
    return true;
  }
  // The file with the published resources on top, loaded as one document so
  // that no pull sees one without the other.
  Json::Value doc;
  if (!ConfigSpaceStore::ReadFile(options_.config_file, &doc, error)) return false;
  for (const auto& update : published) ConfigSpaceStore::Overlay(update, &doc);
  // LoadDocument tombstones entries the document lacks, so entries added through /admin/entries
  // that are neither in the file nor published are deleted here.
  return store_.LoadDocument(doc, error);
}

std::deque<Json::Value> ConfigServer::ReceivedPulls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pulls_;
}

// The fault is spent before the envelope is read, so a pull rejected later still uses a count; the
// delay comes first, and the status, garbage and missing_cipher faults answer without decrypting.
int ConfigServer::HandlePull(const std::string& body, std::string* answer) {
  Faults fault;
  const bool faulty = TakeFault(&fault);
  if (faulty && fault.delay_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(fault.delay_ms));
  }
  if (faulty && fault.http_status != 200) {
    *answer = "fault injected";
    return fault.http_status;
  }
  if (faulty && fault.body == "garbage") {
    *answer = "\x01\xff<html>not json";
    return 200;
  }
  if (faulty && fault.body == "missing_cipher") {
    *answer = RetCodeOnly(fault.ret_code);
    return 200;
  }

  // Rejections answer HTTP 200 with a ret_code; only an injected fault changes the status.
  Json::Value envelope;
  if (!zendra::ParseJsonQuietly(body, &envelope) || !envelope.isObject() ||
      !envelope["pull_key"].isString() || !envelope["cipher_text"].isString()) {
    *answer = RetCodeOnly(kBadEnvelope);
    return 200;
  }
  const std::string pull_key_text = envelope["pull_key"].asString();
  const std::string cipher_text = envelope["cipher_text"].asString();
  std::string wrapped;
  std::string aes_key;
  std::string cipher;
  // The pull key must unwrap to exactly kAesKeyLength bytes; that key decrypts the body and later
  // encrypts the answer.
  if (!zendra::Base64Decode(pull_key_text.data(), pull_key_text.size(), &wrapped) ||
      !keys_.Decrypt(wrapped, &aes_key) || aes_key.size() != zendra::kAesKeyLength ||
      !zendra::Base64Decode(cipher_text.data(), cipher_text.size(), &cipher)) {
    *answer = RetCodeOnly(kUndecryptable);
    return 200;
  }
  std::string plain(cipher.size(), '\0');
  zendra::AesDecrypt(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(), aes_key,
                     kZeroCounter, reinterpret_cast<unsigned char*>(plain.data()));
  Json::Value pull;
  if (!zendra::ParseJsonQuietly(plain, &pull) || !pull.isObject()) {
    *answer = RetCodeOnly(kUndecryptable);
    return 200;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the app and signature checks, so /admin/requests also lists refused pulls.
    pulls_.push_back(pull);
    if (pulls_.size() > kKeptPulls) pulls_.pop_front();
  }
  std::string app_key;
  if (!store_.AppKey(MemberText(pull, "appID"), &app_key)) {
    *answer = RetCodeOnly(kUnknownApp);
    return 200;
  }
  const Json::Value& properties =
      pull["pullParams"].isObject() ? pull["pullParams"]["properties"] : Json::Value();
  // Fields are joined with '$', then the salt and app key follow without a separator: systemID 7,
  // appID demo, pullType 4, env prod, timestamp 123 and no guid give "7$demo$4$prod$123$$" plus
  // salt and key.
  const std::string signed_text = MemberText(pull, "systemID") + "$" + MemberText(pull, "appID") +
                                  "$" + MemberText(pull, "pullType") + "$" +
                                  MemberText(pull, "env") + "$" + MemberText(pull, "timestamp") +
                                  "$" +
                                  (properties.isObject() ? MemberText(properties, "guid") : "") +
                                  "$" + options_.sign_salt + app_key;
  if (zendra::Md5Hex(signed_text) != MemberText(pull, "sign")) {
    *answer = RetCodeOnly(kBadSignature);
    return 200;
  }

  // A fault's document is still encrypted; plain_garbage instead yields valid Base64 that decrypts
  // to broken JSON.
  std::string document =
      faulty && !fault.document.empty() ? fault.document : store_.Answer(pull).toStyledString();
  if (faulty && fault.body == "plain_garbage") document = "{ this is not json";
  Json::Value out(Json::objectValue);
  out["ret_code"] = faulty ? fault.ret_code : 0;
  std::string encrypted = Encrypt(document, aes_key);
  if (faulty && fault.body == "bad_base64") encrypted = "@@not*base64@@";
  // Keeps half the Base64 text rounded down to a multiple of 4 so it still decodes: 44 characters
  // become 20.
  if (faulty && fault.body == "truncated")
    encrypted = encrypted.substr(0, encrypted.size() / 2 / 4 * 4);
  out["cipher_text"] = encrypted;
  *answer = zendra::ToCompactText(out);
  return 200;
}

void ConfigServer::InstallRoutes() {
  server_->Post("/v3/config/pull", [this](const httplib::Request& req, httplib::Response& res) {
    std::string answer;
    res.status = HandlePull(req.body, &answer);
    res.set_content(answer, "application/json");
  });
  server_->Post("/v1/event/report", [this](const httplib::Request& req, httplib::Response& res) {
    Json::Value report;
    const bool ok = zendra::ParseJsonQuietly(req.body, &report) && report.isObject();
    if (ok) ++report_count_;
    Json::Value answer(Json::objectValue);
    answer["ret_code"] = ok ? 0 : kBadEnvelope;
    SendJson(res, answer);
  });
  server_->Get("/admin/state", [this](const httplib::Request&, httplib::Response& res) {
    Json::Value state = store_.Dump();
    state["report_count"] = Json::Int64(report_count_.load());
    SendJson(res, state);
  });
  server_->Get("/admin/requests", [this](const httplib::Request&, httplib::Response& res) {
    Json::Value list(Json::arrayValue);
    for (const auto& pull : ReceivedPulls()) list.append(pull);
    SendJson(res, list);
  });
  server_->Post("/admin/entries", [this](const httplib::Request& req, httplib::Response& res) {
    Json::Value update;
    // Kept when the body is not a JSON object, since ApplyUpdate is then never called.
    std::string error = "body is not a JSON object";
    Json::Value answer(Json::objectValue);
    const bool ok = zendra::ParseJsonQuietly(req.body, &update) && update.isObject() &&
                    store_.ApplyUpdate(update, &error);
    answer["ok"] = ok;
    if (!ok) answer["error"] = error;
    SendJson(res, answer, ok ? 200 : 400);
  });
  server_->Post("/admin/faults", [this](const httplib::Request& req, httplib::Response& res) {
    Json::Value doc;
    Json::Value answer(Json::objectValue);
    if (!zendra::ParseJsonQuietly(req.body, &doc) || !doc.isObject()) {
      answer["error"] = "body is not a JSON object";
      SendJson(res, answer, 400);
      return;
    }
    // Missing or mistyped members take no-fault values and a missing count means every later pull,
    // so posting {} installs inactive faults that TakeFault ignores.
    Faults faults;
    faults.http_status = doc["http_status"].isInt() ? doc["http_status"].asInt() : 200;
    faults.ret_code = doc["ret_code"].isInt() ? doc["ret_code"].asInt() : 0;
    faults.delay_ms = doc["delay_ms"].isInt() ? doc["delay_ms"].asInt() : 0;
    faults.body = doc["body"].isString() ? doc["body"].asString() : "";
    faults.document = doc["document"].isString() ? doc["document"].asString() : "";
    faults.count = doc["count"].isInt() ? doc["count"].asInt() : -1;
    SetFaults(faults);
    answer["ok"] = true;
    SendJson(res, answer);
  });
  server_->Post("/admin/reload", [this](const httplib::Request&, httplib::Response& res) {
    std::string error;
    Json::Value answer(Json::objectValue);
    const bool ok = Reload(&error);
    answer["ok"] = ok;
    if (!ok) answer["error"] = error;
    SendJson(res, answer, ok ? 200 : 400);
  });
}

bool ConfigServer::Start(const ServerOptions& options, std::string* error) {
  options_ = options;
  if (options_.sign_salt.empty()) options_.sign_salt = zendra::DefaultServerProfile().sign_salt;
  if (!keys_.LoadOrCreate(options_.state_dir, error)) return false;
  if (!Reload(error)) return false;
  server_ =
      std::make_unique<httplib::SSLServer>(keys_.cert_file().c_str(), keys_.key_file().c_str());
  if (!server_->is_valid()) {
    *error = "cannot load the TLS certificate";
    return false;
  }
  InstallRoutes();
  vantry_tools::ListenExclusively(server_.get());
  // Cleared so that BindFailure reads the bind's own error, or gives no reason when none was set.
  errno = 0;
  // bind_to_port answers true or false, mapped to the port or -1; with port 0, bind_to_any_port
  // returns the chosen port or a negative value.
  port_ = options_.port > 0
              ? (server_->bind_to_port(options_.host, options_.port) ? options_.port : -1)
              : server_->bind_to_any_port(options_.host);
  if (port_ <= 0) {
    *error = vantry_tools::BindFailure(options_.host, options_.port);
    return false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() issued before the loop runs would be lost.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Publishers find the server here to hand their entries over live.
  if (!RecordRunningServer(options_.state_dir, base_url(), error)) {
    Stop();
    return false;
  }
  return true;
}

// The record is forgotten only after joining a listener thread, so a second Stop, as the
// destructor may make, or a Stop with no thread started leaves the state directory alone.
void ConfigServer::Stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) {
    thread_.join();
    ForgetRunningServer(options_.state_dir, base_url());
  }
}

}  // namespace vantry_config_server
