#include "corvax/core/download/corvax_download_impl.h"

#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <system_error>
#include <thread>
#include <utility>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/download/corvax_download_errors.h"
#include "corvax/core/log/corvax_log.h"
#include "platform/current_thread.h"
#include "zendra/core/server_profile.h"
#include "zendra/deps_impl/exit_drain.h"

namespace {

CorvaxErrorPtr downloaderError(int32_t code, const std::string& text) {
  return CorvaxError::errorWithDomain(kCorvaxDownloaderErrorDomain, code,
                                      {{kCorvaxErrorDescriptionKey, text}});
}

void removeQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(CorvaxUtil::toFsPath(path), ec);
}

}  // namespace

std::shared_ptr<CorvaxDownloadImpl> CorvaxDownloadImpl::sharedInstance() {
  // Never destroyed, so threads still running at exit find it intact.
  static const auto* const instance = new std::shared_ptr<CorvaxDownloadImpl>(create());
  return *instance;
}

std::shared_ptr<CorvaxDownloadImpl> CorvaxDownloadImpl::create() {
  return std::shared_ptr<CorvaxDownloadImpl>(new CorvaxDownloadImpl());
}

void CorvaxDownloadImpl::setTrust(const CorvaxDownloadTrust& trust) {
  std::lock_guard<std::mutex> guard(mutex_);
  trust_ = trust;
  trustSet_ = true;
}

CorvaxDownloadTrust CorvaxDownloadImpl::trust() const {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (trustSet_) return trust_;
  }
  // Same trust as the configuration client's server.
  const zendra::ServerProfile profile = zendra::GetServerProfile();
  CorvaxDownloadTrust fromProfile;
  fromProfile.caFile = profile.ca_file;
  fromProfile.verifyPeer = profile.verify_peer;
  return fromProfile;
}

bool CorvaxDownloadImpl::splitUrl(const std::string& url, std::string* scheme, std::string* host,
                                  std::string* requestPath) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return false;
  *scheme = CorvaxUtil::toLowerCase(url.substr(0, sep));
  const size_t hostStart = sep + 3;
  // A fragment belongs to the client alone; it never goes to the server.
  const std::string address = url.substr(0, url.find('#'));
  const size_t slash = address.find('/', hostStart);
  if (slash == std::string::npos) {
    *host = address.substr(hostStart);
    *requestPath = "/";
  } else {
    *host = address.substr(hostStart, slash - hostStart);
    *requestPath = address.substr(slash);
  }
  return true;
}

std::shared_ptr<ZOLTDownloadTaskProtocol> CorvaxDownloadImpl::downloadWithUrl(
    const std::string& url, const std::string& path, ZOLTDownloadPriority priority,
    ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion) {
  static const auto* const kUrlPattern = new std::regex("^(https?|ftp)://[^\\s/$.?#].[^\\s]*",
                                                        std::regex::ECMAScript | std::regex::icase);
  std::string scheme;
  std::string host;
  std::string requestPath;
  if (!std::regex_match(url, *kUrlPattern) || !splitUrl(url, &scheme, &host, &requestPath)) {
    if (completion) completion(200, downloaderError(kCorvaxDownloadInvalidUrl, "invalid url"));
    return nullptr;
  }
  if (scheme != "http" && scheme != "https") {
    if (completion) {
      completion(kCorvaxDownloadNoStatus, downloaderError(kCorvaxDownloadUnsupportedScheme,
                                                          "unsupported url scheme: " + scheme));
    }
    return nullptr;
  }
  return buildDownloadTokenWithUrlString(url, scheme, host, requestPath, path, priority,
                                         std::move(progress), std::move(completion));
}

std::shared_ptr<CorvaxDownloadToken> CorvaxDownloadImpl::buildDownloadTokenWithUrlString(
    const std::string& url, const std::string& scheme, const std::string& host,
    const std::string& requestPath, const std::string& path, ZOLTDownloadPriority priority,
    ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion) {
  CorvaxFileHelper::ensureDirectoryExists(path, false);
  auto token =
      std::make_shared<CorvaxDownloadToken>(url, path, requestPath, priority, std::move(progress),
                                            std::move(completion), weak_from_this());
  auto self = shared_from_this();
  std::lock_guard<std::mutex> guard(mutex_);
  running_.push_back(token);
  if (!zendra::ExitDrain::Enter()) return token;  // the process is exiting
  try {
    std::thread([self, token, scheme, host] {
      platform::BlockBrokenPipeSignal();
      self->asyncComplete(token, scheme, host);
      zendra::ExitDrain::LeaveThread();
    }).detach();
  } catch (const std::system_error&) {
    zendra::ExitDrain::Leave();
    throw;
  }
  return token;
}

bool CorvaxDownloadImpl::takeRunning(const std::shared_ptr<CorvaxDownloadToken>& token) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = std::find(running_.begin(), running_.end(), token);
  if (it == running_.end()) return false;
  running_.erase(it);
  return true;
}

void CorvaxDownloadImpl::asyncComplete(const std::shared_ptr<CorvaxDownloadToken>& token,
                                       const std::string& scheme, const std::string& host) {
  const std::string& path = token->path();
  std::ofstream out(CorvaxUtil::toFsPath(path), std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    CORVAX_LOG_ERROR("Failed to open the download target: " + path);
    if (takeRunning(token)) {
      token->complete(kCorvaxDownloadNoStatus, downloaderError(kCorvaxDownloadTargetFile,
                                                               "cannot open target file: " + path));
    }
    return;
  }

  const CorvaxDownloadTrust trustNow = trust();
  httplib::Client client(scheme + "://" + host);
  client.set_follow_location(true);
  if (scheme == "https") {
    client.enable_server_certificate_verification(trustNow.verifyPeer);
    if (!trustNow.caFile.empty()) client.set_ca_cert_path(trustNow.caFile);
  }

  bool writeFailed = false;
  int answerStatus = 0;
  const zendra::ExitDrain::Scope interruptible([&client] { client.stop(); });
  auto result = client.Get(
      token->requestPath(),
      [&](const httplib::Response& response) {
        answerStatus = response.status;
        return !token->cancelled().load();
      },
      [&](const char* data, size_t length) {
        if (token->cancelled().load()) return false;
        // Error bodies are not the resource; they are dropped with the file.
        if (answerStatus != 200) return true;
        out.write(data, static_cast<std::streamsize>(length));
        if (!out) {
          writeFailed = true;
          return false;
        }
        return true;
      },
      [&](uint64_t received, uint64_t total) {
        if (token->cancelled().load()) return false;
        token->reportProgress(received, total);
        return true;
      });

  out.close();
  if (!out) writeFailed = true;
  int32_t status = 200;
  CorvaxErrorPtr error;
  if (writeFailed) {
    status = kCorvaxDownloadNoStatus;
    error = downloaderError(kCorvaxDownloadTargetFile, "cannot write target file: " + path);
  } else if (!result) {
    CORVAX_LOG_ERROR("Failed to download the file. Status code: connection failed");
    status = kCorvaxDownloadNoStatus;
    error = downloaderError(kCorvaxDownloadNoResponse,
                            "connection failed: " + httplib::to_string(result.error()));
  } else if (result->status != 200) {
    CORVAX_LOG_ERROR("Failed to download the file. Status code: " + std::to_string(result->status));
    status = result->status;
    error = downloaderError(kCorvaxDownloadHttpFailure,
                            "Response.status = " + std::to_string(result->status) +
                                ", response.reason = " + result->reason);
  }
  if (error) token->cancelled() = true;
  if (token->cancelled().load()) removeQuietly(path);

  if (!takeRunning(token)) return;  // a cancel has already completed it
  token->complete(status, error);
}

bool CorvaxDownloadImpl::cancel(const std::shared_ptr<CorvaxDownloadToken>& token) {
  if (!token || !takeRunning(token)) return false;
  token->cancelled() = true;
  token->complete(200, downloaderError(kCorvaxDownloadCancelled, "cancel download"));
  return true;
}
