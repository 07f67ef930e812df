#include "corvax/core/download/corvax_download_impl.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <list>
#include <regex>
#include <utility>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/download/corvax_download_errors.h"
#include "corvax/core/download/corvax_download_token.h"
#include "corvax/core/log/corvax_log.h"
#include "platform/http_transfer.h"
#include "platform/mutex.h"
#include "platform/transfer_runtime.h"
#include "zendra/core/server_profile.h"

namespace {

CorvaxErrorPtr downloaderError(int32_t code, const std::string& text) {
  return CorvaxError::errorWithDomain(kCorvaxDownloaderErrorDomain, code,
                                      {{kCorvaxErrorDescriptionKey, text}});
}

void removeQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(CorvaxUtil::toFsPath(path), ec);
}

platform::TransferLimits defaultLimits() {
  platform::TransferLimits limits;
  limits.stallLimit = std::chrono::seconds(30);
  return limits;
}

}  // namespace

struct CorvaxDownloadImpl::State {
  // Never held while a callback runs.
  mutable platform::Mutex mutex;
  std::list<std::shared_ptr<CorvaxDownloadToken>> running GUARDED_BY(mutex);
  bool trustSet GUARDED_BY(mutex) = false;
  CorvaxDownloadTrust trust GUARDED_BY(mutex);
  platform::TransferLimits limits GUARDED_BY(mutex) = defaultLimits();
};

CorvaxDownloadImpl::CorvaxDownloadImpl() : state_(std::make_unique<State>()) {}

CorvaxDownloadImpl::~CorvaxDownloadImpl() = default;

std::shared_ptr<CorvaxDownloadImpl> CorvaxDownloadImpl::sharedInstance() {
  // Never destroyed, so threads still running at exit find it intact.
  static const auto* const instance = new std::shared_ptr<CorvaxDownloadImpl>(create());
  return *instance;
}

std::shared_ptr<CorvaxDownloadImpl> CorvaxDownloadImpl::create() {
  return std::shared_ptr<CorvaxDownloadImpl>(new CorvaxDownloadImpl());
}

void CorvaxDownloadImpl::setTrust(const CorvaxDownloadTrust& trust) {
  platform::MutexLock guard(&state_->mutex);
  state_->trust = trust;
  state_->trustSet = true;
}

CorvaxDownloadTrust CorvaxDownloadImpl::trust() const {
  {
    platform::MutexLock guard(&state_->mutex);
    if (state_->trustSet) return state_->trust;
  }
  // Same trust as the configuration client's server.
  const zendra::ServerProfile profile = zendra::GetServerProfile();
  CorvaxDownloadTrust fromProfile;
  fromProfile.caFile = profile.ca_file;
  fromProfile.verifyPeer = profile.verify_peer;
  return fromProfile;
}

void CorvaxDownloadImpl::setTransferLimits(const platform::TransferLimits& limits) {
  platform::MutexLock guard(&state_->mutex);
  state_->limits = limits;
}

platform::TransferLimits CorvaxDownloadImpl::transferLimits() const {
  platform::MutexLock guard(&state_->mutex);
  return state_->limits;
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
  auto token = std::make_shared<CorvaxDownloadToken>(
      url, path, requestPath, priority, std::move(progress), std::move(completion),
      weak_from_this(), std::make_shared<platform::Transfer>(transferLimits()));
  {
    platform::MutexLock guard(&state_->mutex);
    state_->running.push_back(token);
  }
  auto self = shared_from_this();
  const platform::TransferStart start = platform::startTransferThread(
      [self, token, scheme, host] { self->asyncComplete(token, scheme, host); });
  if (start == platform::TransferStart::kStarted) return token;
  token->transfer().finish();
  if (takeRunning(token)) {
    token->complete(
        kCorvaxDownloadNoStatus,
        downloaderError(kCorvaxDownloadNoResponse, start == platform::TransferStart::kExiting
                                                       ? "the process is exiting"
                                                       : "cannot start a transfer thread"));
  }
  return nullptr;
}

bool CorvaxDownloadImpl::takeRunning(const std::shared_ptr<CorvaxDownloadToken>& token) {
  platform::MutexLock guard(&state_->mutex);
  auto it = std::find(state_->running.begin(), state_->running.end(), token);
  if (it == state_->running.end()) return false;
  state_->running.erase(it);
  return true;
}

void CorvaxDownloadImpl::asyncComplete(const std::shared_ptr<CorvaxDownloadToken>& token,
                                       const std::string& scheme, const std::string& host) {
  const std::string& path = token->path();
  platform::Transfer& transfer = token->transfer();
  std::ofstream out(CorvaxUtil::toFsPath(path), std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    CORVAX_LOG_ERROR("Failed to open the download target: " + path);
    transfer.finish();
    if (takeRunning(token)) {
      token->complete(kCorvaxDownloadNoStatus, downloaderError(kCorvaxDownloadTargetFile,
                                                               "cannot open target file: " + path));
    }
    return;
  }

  httplib::Client client(scheme + "://" + host);
  client.set_follow_location(true);
  platform::attachHttpClient(client, &transfer, trust());
  // The stall limit is watched by the transfer; the HTTP library's own read
  // time-out only backs it up, later, so a stall is reported as one.
  const auto stall = transfer.limits().stallLimit;
  if (stall.count() > 0) client.set_read_timeout(stall + std::chrono::seconds(5));

  bool writeFailed = false;
  int answerStatus = 0;
  auto result = client.Get(
      token->requestPath(),
      [&](const httplib::Response& response) {
        answerStatus = response.status;
        return !token->cancelled().load();
      },
      [&](const char* data, size_t length) {
        transfer.progressed();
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

  transfer.finish();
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
    const platform::TransferStop stop = transfer.stopReason();
    error = downloaderError(kCorvaxDownloadNoResponse,
                            "connection failed: " + (stop == platform::TransferStop::kNone
                                                         ? httplib::to_string(result.error())
                                                         : platform::transferStopText(stop)));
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
  token->transfer().stop();
  token->complete(200, downloaderError(kCorvaxDownloadCancelled, "cancel download"));
  return true;
}
