/*
 * Downloads a URL into a file on one transfer thread per request. downloadWithUrlLimit checks and
 * splits the address, and buildDownloadTokenWithUrlString lists a token as running and starts a
 * thread on asyncComplete. That thread opens a sink, continuing a partial file when a kept resume
 * point matches, and runs attempts with backoff between transient failures. It then keeps or
 * removes the file and completes the token. One State under one mutex holds the setting overrides,
 * the running tokens and the resume points. takeRunning decides which of cancel, a failed thread
 * start or asyncComplete completes a token.
 */
#include "corvax/core/download/corvax_download_impl.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <random>
#include <regex>
#include <utility>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/Util/corvax_validated_file.h"
#include "corvax/core/download/corvax_download_errors.h"
#include "corvax/core/download/corvax_download_sink.h"
#include "corvax/core/download/corvax_download_token.h"
#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_active_param.h"
#include "platform/http_transfer.h"
#include "platform/mutex.h"
#include "platform/transfer_runtime.h"
#include "zendra/core/server_profile.h"

namespace {

CorvaxErrorPtr downloaderError(int32_t code, const std::string& text) {
  return CorvaxError::errorWithDomain(kCorvaxDownloaderErrorDomain, code,
                                      {{kCorvaxErrorDescriptionKey, text}});
}

// Errors are ignored: a file that is already gone or cannot be removed leaves nothing to report.
void removeQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(CorvaxUtil::toFsPath(path), ec);
}

// A full disk is no room, whatever the answer announced; any other failure
// to write is the target file's.
CorvaxErrorPtr targetFileError(const CorvaxDownloadSink& sink, const std::string& path) {
  if (!sink.diskFull()) return downloaderError(kCorvaxDownloadTargetFile, sink.failure());
  std::string text = "not enough disk space: " + sink.failure();
  uint64_t available = 0;
  // The free space is added to the text only when it can be measured.
  if (CorvaxFileHelper::freeSpaceFor(path, &available)) {
    text += ", " + std::to_string(available) + " bytes are free for " + path;
  }
  return downloaderError(kCorvaxDownloadNoRoom, text);
}

// A Retry-After longer than this is not waited for.
constexpr std::chrono::seconds kMaxRetryAfter{30};

// A refused TLS peer or a redirect loop fails the same way every time; a
// connection that could not be made, broke or stalled may not.
bool isTransientFailure(httplib::Error error, platform::TransferStop stop) {
  // A stall or a deadline hit by the transfer is transient whatever the HTTP library reported, and
  // any other stop reason is final.
  if (stop == platform::TransferStop::kStalled || stop == platform::TransferStop::kDeadline) {
    return true;
  }
  if (stop != platform::TransferStop::kNone) return false;
  // Without a stop reason, only connection, connection time-out, read and write errors are tried
  // again.
  return error == httplib::Error::Connection || error == httplib::Error::ConnectionTimeout ||
         error == httplib::Error::Read || error == httplib::Error::Write;
}

bool isTransientStatus(int status) {
  // 429 and every 5xx status may answer differently later, and every other status is final.
  return status == 429 || (status >= 500 && status <= 599);
}

bool parseNumber(const std::string& text, uint64_t* value) {
  // No more than 19 digits, so the result cannot overflow 64 bits, because nineteen nines is below
  // 2^64; signs, spaces and empty text are refused.
  if (text.empty() || text.size() > 19) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = result;
  return true;
}

// "bytes 100-199/200": the first byte and the whole size (0 for "*").
bool parseContentRange(const std::string& text, uint64_t* first, uint64_t* total) {
  const std::string prefix = "bytes ";
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  const size_t dash = text.find('-', prefix.size());
  const size_t slash = text.find('/', prefix.size());
  if (dash == std::string::npos || slash == std::string::npos || slash < dash) return false;
  if (!parseNumber(text.substr(prefix.size(), dash - prefix.size()), first)) return false;
  const std::string size = text.substr(slash + 1);
  *total = 0;
  return size == "*" || parseNumber(size, total);
}

// Of a body that is not the resource (an error's, a redirect's) no more is
// read than this: it says nothing the status does not.
constexpr uint64_t kMaxDroppedBody = 64 * 1024;
// As many as the HTTP library followed by itself.
constexpr int kMaxRedirects = 20;

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The address a Location header leads to, from the request that got it:
// absolute, scheme-relative, host-relative or relative to the request's
// folder. False for what cannot be followed (another scheme, no host).
bool resolveLocation(const std::string& scheme, const std::string& host, const std::string& path,
                     const std::string& location, std::string* nextScheme, std::string* nextHost,
                     std::string* nextPath) {
  // The fragment is dropped first; a space, a control character or DEL anywhere makes the target
  // unusable.
  const std::string target = location.substr(0, location.find('#'));
  if (target.empty() || std::any_of(target.begin(), target.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
      })) {
    return false;
  }
  const size_t sep = target.find("://");
  if (sep != std::string::npos && target.find_first_of("/?") > sep) {
    if (!CorvaxDownloadImpl::splitUrl(target, nextScheme, nextHost, nextPath)) return false;
  } else if (target.compare(0, 2, "//") == 0) {
    if (!CorvaxDownloadImpl::splitUrl(scheme + ":" + target, nextScheme, nextHost, nextPath)) {
      return false;
    }
  } else {
    *nextScheme = scheme;
    *nextHost = host;
    if (target[0] == '/') {
      *nextPath = target;
    } else {
      // The query is cut and the name after the last slash is replaced, so "/a/b.zip?x=1" with
      // target "c.zip" becomes "/a/c.zip".
      const std::string base = path.substr(0, path.find('?'));
      *nextPath = base.substr(0, base.rfind('/') + 1) + target;
    }
  }
  // Whatever the form, only http or https with a non-empty host can be followed.
  return (*nextScheme == "http" || *nextScheme == "https") && !nextHost->empty();
}

// If-Range takes only a strong entity tag; a weak one falls back to the date.
std::string validatorOf(const httplib::Response& response) {
  std::string etag = response.get_header_value("ETag");
  // A tag such as W/"x" is weak and gives way to Last-Modified; with neither header the validator
  // is empty and If-Range is not sent.
  if (!etag.empty() && etag.compare(0, 2, "W/") != 0) return etag;
  return response.get_header_value("Last-Modified");
}

std::chrono::milliseconds backoffFor(const CorvaxDownloadImpl::RetryPolicy& policy, int retry,
                                     std::chrono::milliseconds retryAfter) {
  // One generator per thread, so the transfer threads share no random state.
  thread_local std::mt19937 random{std::random_device{}()};
  double delay = static_cast<double>(policy.firstDelay.count());
  // The first delay doubles for each retry after the first, up to maxDelay. With a first delay of
  // 500 ms, retry 3 gives 2000 ms, which the jitter spreads over 1000 to 3000 ms.
  for (int i = 1; i < retry && delay < static_cast<double>(policy.maxDelay.count()); ++i)
    delay *= 2;
  delay = std::min(delay, static_cast<double>(policy.maxDelay.count()));
  delay *= std::uniform_real_distribution<double>(0.5, 1.5)(random);
  const auto wait = std::chrono::milliseconds(static_cast<int64_t>(delay));
  // Retry-After raises the wait only up to kMaxRetryAfter; the jittered delay alone may still be
  // longer.
  return std::max(wait, std::min<std::chrono::milliseconds>(retryAfter, kMaxRetryAfter));
}

platform::TransferLimits defaultLimits() {
  platform::TransferLimits limits;
  // Transfers that make no progress for 30 seconds are stopped, unless parameters or
  // setTransferLimits say otherwise.
  limits.stallLimit = std::chrono::seconds(30);
  return limits;
}

}  // namespace

// What a later attempt needs to continue a cut transfer.
struct CorvaxDownloadImpl::ResumePoint {
  // The address the partial file came from; the point is used only when the next download of the
  // path asks for the same address.
  std::string url;
  // A strong ETag, else Last-Modified; empty when the server gave neither.
  std::string validator;
  // Of the whole file; 0 when unknown.
  uint64_t total = 0;
};

struct CorvaxDownloadImpl::State {
  // Cut transfers whose partial files wait for a later download; the oldest
  // is forgotten (and its file left to the start-up clean) beyond this.
  static constexpr size_t kResumePoints = 64;

  // Never held while a callback runs.
  mutable platform::Mutex mutex;
  // Tokens not yet completed; whoever removes one through takeRunning completes it.
  std::list<std::shared_ptr<CorvaxDownloadToken>> running GUARDED_BY(mutex);
  // While a Set flag is false, the getter builds its value from the server profile or the active
  // parameters on each call instead of using the stored field.
  bool trustSet GUARDED_BY(mutex) = false;
  CorvaxDownloadTrust trust GUARDED_BY(mutex);
  bool limitsSet GUARDED_BY(mutex) = false;
  platform::TransferLimits limits GUARDED_BY(mutex) = defaultLimits();
  bool retrySet GUARDED_BY(mutex) = false;
  RetryPolicy retry GUARDED_BY(mutex);
  // 0 means no override, so the active parameters or kDefaultMaxBytes apply.
  uint64_t maxBytes GUARDED_BY(mutex) = 0;
  // Keyed by target path, oldest first, with at most one entry per path.
  std::list<std::pair<std::string, ResumePoint>> resumable GUARDED_BY(mutex);
};

CorvaxDownloadImpl::CorvaxDownloadImpl() : state_(std::make_unique<State>()) {}

CorvaxDownloadImpl::~CorvaxDownloadImpl() = default;

// How one attempt ended. A transient failure may be tried again.
struct CorvaxDownloadImpl::Attempt {
  bool ok = false;
  bool transient = false;
  int32_t status = kCorvaxDownloadNoStatus;
  CorvaxErrorPtr error;
  std::chrono::milliseconds retryAfter{0};
};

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
    // An override set through setTrust takes precedence over the server profile.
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
  state_->limitsSet = true;
}

platform::TransferLimits CorvaxDownloadImpl::transferLimits() const {
  {
    platform::MutexLock guard(&state_->mutex);
    if (state_->limitsSet) return state_->limits;
  }
  platform::TransferLimits limits = defaultLimits();
  auto param = CorvaxActiveParam::get();
  // A positive downloadStallSeconds replaces the 30-second default; zero or a negative value keeps
  // it.
  if (param && param->downloadStallSeconds > 0) {
    limits.stallLimit = std::chrono::seconds(param->downloadStallSeconds);
  }
  return limits;
}

void CorvaxDownloadImpl::setRetryPolicy(const RetryPolicy& policy) {
  platform::MutexLock guard(&state_->mutex);
  state_->retry = policy;
  state_->retrySet = true;
}

CorvaxDownloadImpl::RetryPolicy CorvaxDownloadImpl::retryPolicy() const {
  {
    platform::MutexLock guard(&state_->mutex);
    if (state_->retrySet) return state_->retry;
  }
  RetryPolicy policy;
  auto param = CorvaxActiveParam::get();
  // A negative retry count becomes 0, which means a single attempt.
  if (param) policy.retries = std::max<int32_t>(0, param->downloadRetryCount);
  return policy;
}

void CorvaxDownloadImpl::setMaxDownloadBytes(uint64_t maxBytes) {
  platform::MutexLock guard(&state_->mutex);
  state_->maxBytes = maxBytes;
}

uint64_t CorvaxDownloadImpl::maxDownloadBytes() const {
  {
    platform::MutexLock guard(&state_->mutex);
    // A stored 0 means unset, so setMaxDownloadBytes(0) returns to the parameter or the built-in
    // bound.
    if (state_->maxBytes > 0) return state_->maxBytes;
  }
  auto param = CorvaxActiveParam::get();
  if (param && param->downloadMaxBytes > 0) return static_cast<uint64_t>(param->downloadMaxBytes);
  return kDefaultMaxBytes;
}

CorvaxDownloadImpl::ResumePoint CorvaxDownloadImpl::takeResumePoint(const std::string& path,
                                                                    const std::string& url) {
  platform::MutexLock guard(&state_->mutex);
  for (auto it = state_->resumable.begin(); it != state_->resumable.end(); ++it) {
    if (it->first != path) continue;
    // The point for the path is removed even when its URL differs, so a different address for the
    // same path gets an empty point and starts the file over.
    ResumePoint point = std::move(it->second);
    state_->resumable.erase(it);
    if (point.url == url) return point;
    break;
  }
  return ResumePoint();
}

void CorvaxDownloadImpl::keepResumePoint(const std::string& path, const ResumePoint& point) {
  platform::MutexLock guard(&state_->mutex);
  state_->resumable.remove_if([&](const auto& entry) { return entry.first == path; });
  // At most kResumePoints are kept; when that many are listed the oldest goes, so the 65th
  // distinct path pushes out the first.
  if (state_->resumable.size() >= State::kResumePoints) state_->resumable.pop_front();
  state_->resumable.emplace_back(path, point);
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
  // A bound of 0 means the manager's current maxDownloadBytes.
  return downloadWithUrlLimit(url, path, priority, 0, std::move(progress), std::move(completion));
}

std::shared_ptr<ZOLTDownloadTaskProtocol> CorvaxDownloadImpl::downloadWithUrlLimit(
    const std::string& url, const std::string& path, ZOLTDownloadPriority priority,
    uint64_t maxBytes, ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion) {
  // Built once and never freed. The pattern needs an http, https or ftp prefix and a first host
  // character that is not whitespace, '/', '$', '.', '?' or '#'.
  static const auto* const kUrlPattern = new std::regex("^(https?|ftp)://[^\\s/$.?#].[^\\s]*",
                                                        std::regex::ECMAScript | std::regex::icase);
  std::string scheme;
  std::string host;
  std::string requestPath;
  // A refused address is reported through the completion on the caller's thread, and nullptr is
  // returned.
  if (!std::regex_match(url, *kUrlPattern) || !splitUrl(url, &scheme, &host, &requestPath)) {
    if (completion) completion(200, downloaderError(kCorvaxDownloadInvalidUrl, "invalid url"));
    return nullptr;
  }
  // ftp passes the pattern but is turned away here with its own code.
  if (scheme != "http" && scheme != "https") {
    if (completion) {
      completion(kCorvaxDownloadNoStatus, downloaderError(kCorvaxDownloadUnsupportedScheme,
                                                          "unsupported url scheme: " + scheme));
    }
    return nullptr;
  }
  return buildDownloadTokenWithUrlString(url, scheme, host, requestPath, path, priority,
                                         maxBytes > 0 ? maxBytes : maxDownloadBytes(),
                                         std::move(progress), std::move(completion));
}

std::shared_ptr<CorvaxDownloadToken> CorvaxDownloadImpl::buildDownloadTokenWithUrlString(
    const std::string& url, const std::string& scheme, const std::string& host,
    const std::string& requestPath, const std::string& path, ZOLTDownloadPriority priority,
    uint64_t maxBytes, ZOLTDownloadProgress progress, ZOLTDownloadCompletion completion) {
  CorvaxFileHelper::ensureDirectoryExists(path, false);
  auto token =
      std::make_shared<CorvaxDownloadToken>(url, path, requestPath, priority, std::move(progress),
                                            std::move(completion), weak_from_this());
  {
    platform::MutexLock guard(&state_->mutex);
    // Listed before the thread starts, so a cancel arriving at once finds the token and completes
    // it.
    state_->running.push_back(token);
  }
  auto self = shared_from_this();
  const platform::TransferStart start =
      platform::startTransferThread([self, token, scheme, host, maxBytes] {
        self->asyncComplete(token, scheme, host, maxBytes);
      });
  if (start == platform::TransferStart::kStarted) return token;
  // When no thread could start, the token is taken back and completed on the caller's thread
  // unless a cancel already did; either way nullptr is returned.
  if (takeRunning(token)) {
    token->complete(
        kCorvaxDownloadNoStatus,
        downloaderError(kCorvaxDownloadNoResponse, start == platform::TransferStart::kExiting
                                                       ? "the process is exiting"
                                                       : "cannot start a transfer thread"));
  }
  return nullptr;
}

// The single gate to completion: each path that completes a token first needs a true return here,
// so only one of them does.
bool CorvaxDownloadImpl::takeRunning(const std::shared_ptr<CorvaxDownloadToken>& token) {
  platform::MutexLock guard(&state_->mutex);
  auto it = std::find(state_->running.begin(), state_->running.end(), token);
  if (it == state_->running.end()) return false;
  state_->running.erase(it);
  return true;
}

CorvaxDownloadImpl::Attempt CorvaxDownloadImpl::runAttempt(
    const std::shared_ptr<CorvaxDownloadToken>& token, const std::string& scheme,
    const std::string& host, const platform::TransferLimits& limits, uint64_t maxBytes,
    CorvaxDownloadSink* sink, ResumePoint* resume) {
  Attempt attempt;
  const std::shared_ptr<platform::Transfer> transfer = token->beginAttempt(limits);
  // A null transfer is read as a cancelled token.
  if (!transfer) {
    attempt.error = downloaderError(kCorvaxDownloadCancelled, "cancel download");
    return attempt;
  }
  // Stopped before it began (made while the process exits): no client is made
  // and nothing is sent; exit should not wait for an exchange nobody wants.
  if (const platform::TransferStop early = transfer->stopReason();
      early != platform::TransferStop::kNone) {
    transfer->finish();
    // Whether a later attempt is made follows the stop reason, as for any other failed connection.
    attempt.transient = isTransientFailure(httplib::Error::Canceled, early);
    attempt.error =
        downloaderError(kCorvaxDownloadNoResponse,
                        std::string("connection failed: ") + platform::transferStopText(early));
    return attempt;
  }
  // Bytes already in the file from a resumed download or an earlier attempt; any such bytes turn
  // the request into a range request.
  const uint64_t offset = sink->size();
  httplib::Headers headers;
  // The file's own bytes only: a length, a range and a bound then all count
  // what is written, and no small answer unfolds into a large file.
  headers.emplace("Accept-Encoding", "identity");
  if (offset > 0) {
    // With offset 1000 this asks for "bytes=1000-"; If-Range makes a server whose file changed
    // send the whole file as 200 instead.
    headers.emplace("Range", "bytes=" + std::to_string(offset) + "-");
    if (!resume->validator.empty()) headers.emplace("If-Range", resume->validator);
  }
  const std::string allowed = std::to_string(maxBytes) + " bytes allowed";
  int answer = 0;
  std::string reason;
  std::string retryAfter;
  std::string location;
  bool body = false;
  bool writeFailed = false;
  bool rangeRefused = false;
  uint64_t dropped = 0;
  bool droppedRest = false;
  std::string noRoom;
  // Why an answer was not taken: it is not the file asked for.
  std::string refused;
  uint64_t total = 0;
  // Returning false ends the exchange; the flags set here tell the checks after the loop why it
  // ended.
  const auto onResponse = [&](const httplib::Response& response) {
    transfer->progressed();
    answer = response.status;
    reason = response.reason;
    retryAfter = response.get_header_value("Retry-After");
    location = isRedirect(answer) ? response.get_header_value("Location") : std::string();
    uint64_t length = 0;
    const bool hasLength = parseNumber(response.get_header_value("Content-Length"), &length);
    // Only 200, or 206 answering a range request, carries the file; redirect and error bodies go
    // to onBody, which counts and drops them.
    if (answer != 200 && !(answer == 206 && offset > 0)) {
      // Error bodies are not the resource; they are read and dropped.
      return !token->cancelled();
    }
    const std::string encoding = response.get_header_value("Content-Encoding");
    if (!encoding.empty() && CorvaxUtil::toLowerCase(encoding) != "identity") {
      refused = "the answer is encoded (Content-Encoding: " + encoding +
                ") although no encoding was accepted";
      return false;
    }
    if (answer == 206) {
      uint64_t first = 0;
      // The part must start exactly at the offset: offset 1000 answered with "bytes 0-499/500" is
      // a refused range.
      if (!parseContentRange(response.get_header_value("Content-Range"), &first, &total) ||
          first != offset) {
        rangeRefused = true;
        return false;
      }
      if (total > maxBytes) {
        refused = "the Content-Range gives a file of " + std::to_string(total) +
                  " bytes, more than the " + allowed;
        return false;
      }
      // With a "*" total, the size is the offset plus this part's length, so offset 1000 and
      // Content-Length 500 give 1500.
      if (total == 0 && hasLength) total = offset + length;
    } else {
      // A 200 without Content-Length leaves the total at 0, unknown, which skips the size,
      // disk-space and length checks.
      total = hasLength ? length : 0;
    }
    if (total > maxBytes) {
      refused =
          "the answer announces " + std::to_string(total) + " bytes, more than the " + allowed;
      return false;
    }
    // The whole file: the server ignored the range or the file changed.
    if (answer == 200 && offset > 0 && !sink->startOver()) {
      writeFailed = true;
      return false;
    }
    body = true;
    // Kept so that a later resume sends If-Range against the same version of the file.
    resume->validator = validatorOf(response);
    resume->total = total;
    uint64_t available = 0;
    // The check runs only when the size is known and the free space can be measured. For a total
    // of 5000 with 1000 written and 3000 free, 4000 are needed and the answer is refused.
    if (total > sink->size() && CorvaxFileHelper::freeSpaceFor(token->path(), &available)) {
      const uint64_t needed = total - sink->size();
      if (needed > available) {
        noRoom = "not enough disk space: the download needs " + std::to_string(needed) +
                 " bytes, " + std::to_string(available) + " bytes are free for " + token->path();
        return false;
      }
    }
    return !token->cancelled();
  };
  const auto onBody = [&](const char* data, size_t length) {
    transfer->progressed();
    if (token->cancelled()) return false;
    if (!body) {
      // A dropped body longer than kMaxDroppedBody ends the exchange, but its status and Location
      // have already been taken.
      dropped += length;
      droppedRest = dropped > kMaxDroppedBody;
      return !droppedRest;
    }
    // Cut off before the first byte past the bound reaches the file.
    if (sink->size() > maxBytes || length > maxBytes - sink->size()) {
      refused = "the answer is longer than the " + allowed;
      return false;
    }
    if (!sink->append(data, length)) {
      writeFailed = true;
      return false;
    }
    token->reportProgress(sink->size(), total);
    return true;
  };

  // Redirects are followed here, not by the HTTP library, so that each
  // address is looked at before anything is sent to it.
  const CorvaxDownloadTrust peerTrust = trust();
  std::string hopScheme = scheme;
  std::string hopHost = host;
  std::string hopPath = token->requestPath();
  bool secure = scheme == "https";
  bool exchanged = false;
  bool tooManyRedirects = false;
  httplib::Error failure = httplib::Error::Success;
  for (int hop = 0;; ++hop) {
    answer = 0;
    location.clear();
    dropped = 0;
    droppedRest = false;
    std::string origin = hopScheme;
    origin.append("://").append(hopHost);
    httplib::Client client(origin);
    // Decompression stays off, matching the identity encoding asked for, so the bytes counted are
    // the bytes on the wire.
    client.set_follow_location(false);
    client.set_decompress(false);
    platform::attachHttpClient(client, transfer.get(), peerTrust);
    // The stall limit is watched by the transfer; the HTTP library's own read
    // time-out only backs it up, later, so a stall is reported as one.
    const auto stall = limits.stallLimit;
    // With a 30-second stall limit, the library's read time-out is 35 seconds.
    if (stall.count() > 0) client.set_read_timeout(stall + std::chrono::seconds(5));
    auto result = client.Get(hopPath, headers, onResponse, onBody);
    exchanged = static_cast<bool>(result);
    failure = result.error();
    // The loop ends on a failed exchange, a final answer without Location, or a cancel. A body cut
    // for being too long still counts as an answer, so its redirect is followed or its status
    // judged.
    if ((!exchanged && !droppedRest) || location.empty() || token->cancelled()) break;
    std::string nextScheme;
    std::string nextHost;
    std::string nextPath;
    if (!resolveLocation(hopScheme, hopHost, hopPath, location, &nextScheme, &nextHost,
                         &nextPath)) {
      refused = "the redirect to " + location + " cannot be followed";
      break;
    }
    // Once any hop is https, later hops must stay on https, so http to https to http is refused at
    // the last step.
    if (secure && nextScheme != "https") {
      refused = "refused the redirect from ";
      refused.append(hopScheme).append("://").append(hopHost).append(hopPath).append(" to ");
      refused.append(location).append(": an https download does not continue over http");
      break;
    }
    // Hop 0 is the first request, so 20 redirects are followed and the 21st is refused.
    if (hop >= kMaxRedirects) {
      tooManyRedirects = true;
      break;
    }
    // The flag never goes back to false, so later hops also stay on https.
    secure = secure || nextScheme == "https";
    hopScheme = nextScheme;
    hopHost = nextHost;
    hopPath = nextPath;
  }
  // What arrived is in the file before anything else is decided.
  if (!sink->flush()) writeFailed = true;
  transfer->finish();
  const platform::TransferStop stop = transfer->stopReason();

  // The first matching case decides the outcome: write failure, no room, refused answer, refused
  // range, too many redirects, no answer, error status, short body, and success last.
  if (writeFailed) {
    attempt.error = targetFileError(*sink, token->path());
  } else if (!noRoom.empty()) {
    attempt.error = downloaderError(kCorvaxDownloadNoRoom, noRoom);
  } else if (!refused.empty()) {
    // The server's answer, not the connection: asking again gets the same.
    attempt.status = answer;
    attempt.error = downloaderError(kCorvaxDownloadHttpFailure,
                                    "Response.status = " + std::to_string(answer) + ", " + refused);
  } else if (rangeRefused || answer == 416) {
    // A range the server cannot serve as asked: the next attempt starts over.
    attempt.transient = sink->startOver();
    resume->validator.clear();
    attempt.error =
        downloaderError(kCorvaxDownloadHttpFailure, "Response.status = " + std::to_string(answer) +
                                                        ", the requested range was refused");
    attempt.status = answer;
  } else if (tooManyRedirects) {
    attempt.error = downloaderError(
        kCorvaxDownloadNoResponse,
        "connection failed: " + httplib::to_string(httplib::Error::ExceedRedirectCount));
  } else if (!exchanged && !droppedRest) {
    attempt.transient = isTransientFailure(failure, stop);
    // The transfer's own stop reason, when there is one, names the failure rather than the
    // library's error.
    attempt.error = downloaderError(
        kCorvaxDownloadNoResponse,
        "connection failed: " + (stop == platform::TransferStop::kNone
                                     ? httplib::to_string(failure)
                                     : std::string(platform::transferStopText(stop))));
  } else if (!body) {
    attempt.status = answer;
    // A 503 with "Retry-After: 10" is retried after at least 10 seconds; a 404 is final.
    // Retry-After in date form does not parse and adds no wait.
    attempt.transient = isTransientStatus(answer);
    uint64_t seconds = 0;
    if (parseNumber(retryAfter, &seconds)) {
      attempt.retryAfter = std::chrono::seconds(std::min<uint64_t>(seconds, 3600));
    }
    attempt.error =
        downloaderError(kCorvaxDownloadHttpFailure, "Response.status = " + std::to_string(answer) +
                                                        ", response.reason = " + reason);
  } else if (total > 0 && sink->size() != total) {
    // A body without its announced length: the connection closed early.
    attempt.transient = true;
    attempt.error =
        downloaderError(kCorvaxDownloadNoResponse, "connection failed: the answer ended after " +
                                                       std::to_string(sink->size()) + " of " +
                                                       std::to_string(total) + " bytes");
  } else {
    attempt.ok = true;
    attempt.status = 200;
  }
  return attempt;
}

void CorvaxDownloadImpl::asyncComplete(const std::shared_ptr<CorvaxDownloadToken>& token,
                                       const std::string& scheme, const std::string& host,
                                       uint64_t maxBytes) {
  const std::string& path = token->path();
  // The settings are read once, so later changes apply only to later downloads.
  const platform::TransferLimits limits = transferLimits();
  const RetryPolicy policy = retryPolicy();
  CorvaxDownloadSink sink(path);
  // What an earlier, cut download of the same address left is continued.
  ResumePoint resume = takeResumePoint(path, token->url());
  // A resume needs a matching kept point, a partial file reopened with some bytes, and a size
  // below the known total. A file already at its 2000-byte total is started over.
  const bool resumed = !resume.url.empty() && sink.continueExisting() && sink.size() > 0 &&
                       (resume.total == 0 || sink.size() < resume.total);
  if (!resumed) {
    resume = ResumePoint();
    if (!sink.startOver()) {
      CORVAX_LOG_ERROR("Failed to open the download target: " + path);
      if (takeRunning(token)) {
        token->complete(kCorvaxDownloadNoStatus, targetFileError(sink, path));
      }
      return;
    }
  }
  // Recorded so that a point kept after this download matches the same address next time.
  resume.url = token->url();

  Attempt attempt;
  int retries = 0;
  for (;;) {
    attempt = runAttempt(token, scheme, host, limits, maxBytes, &sink, &resume);
    // retries counts only the repeats, so a policy of 3 retries allows up to 4 attempts.
    if (attempt.ok || !attempt.transient || retries >= policy.retries || token->cancelled()) break;
    ++retries;
    const auto delay = backoffFor(policy, retries, attempt.retryAfter);
    CORVAX_LOG_WARN("Download of " + token->url() + " failed (" + attempt.error->message() +
                    "), retry " + std::to_string(retries) + " of " +
                    std::to_string(policy.retries) + " in " + std::to_string(delay.count()) +
                    " ms" +
                    (sink.size() > 0 ? ", continuing from byte " + std::to_string(sink.size())
                                     : std::string()));
    // A false return from the wait ends the retries with the last attempt's result.
    if (!token->waitBeforeRetry(delay)) break;
  }

  // A download counts as complete only when the file also closes without error.
  const bool complete = attempt.ok && sink.close();
  int32_t status = 200;
  CorvaxErrorPtr error;
  if (complete) {
    // The check after the download needs no second pass over the file.
    CorvaxValidatedFile::remember(path, sink.digest());
  } else {
    sink.close();
    // A transfer that succeeded but whose file failed to close has no status and reports the
    // file's error.
    status = attempt.ok ? kCorvaxDownloadNoStatus : attempt.status;
    error = attempt.ok ? targetFileError(sink, path) : attempt.error;
    // The error's text gains a suffix such as "(after 2 retries)", keeping its code.
    if (retries > 0 && error) {
      error = downloaderError(
          error->code(), error->message() + " (after " + std::to_string(retries) + " retries)");
    }
    CORVAX_LOG_ERROR("Failed to download the file. Status code: " +
                     (status > 0 ? std::to_string(status) : std::string("connection failed")));
    // A cut transfer keeps what it received for the next download of it;
    // anything else leaves nothing behind.
    if (attempt.transient && !token->cancelled() && sink.size() > 0) {
      keepResumePoint(path, resume);
    } else {
      removeQuietly(path);
    }
  }

  if (!takeRunning(token)) return;  // a cancel has already completed it
  token->complete(status, error);
}

bool CorvaxDownloadImpl::cancel(const std::shared_ptr<CorvaxDownloadToken>& token) {
  if (!token || !takeRunning(token)) return false;
  // The transfer thread still closes the sink and keeps or removes the file, but its takeRunning
  // then fails and it does not complete the token.
  token->stop();
  token->complete(200, downloaderError(kCorvaxDownloadCancelled, "cancel download"));
  return true;
}
