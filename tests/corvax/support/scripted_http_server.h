// An HTTP/1.1 server on 127.0.0.1 written on plain sockets, so that a test
// decides every byte: a body cut half-way, a range ignored, a status that
// asks to come back later, a body that stalls or trickles. Each request gets
// the next step of the script; after the script, the file is served whole or
// from the range asked (If-Range honoured). One connection at a time, each
// closed after its answer.
#ifndef TESTS_CORVAX_SUPPORT_SCRIPTED_HTTP_SERVER_H_
#define TESTS_CORVAX_SUPPORT_SCRIPTED_HTTP_SERVER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedHttpServer {
 public:
  struct Step {
    // Anything but 200 answers with that status and an empty body.
    int status = 200;
    std::string retryAfter;
    // When false a Range header is ignored and the whole file sent.
    bool honourRange = true;
    // Body bytes sent before the connection is closed.
    size_t cutAfter = std::numeric_limits<size_t>::max();
    // Body bytes sent before the server goes silent, connection open, until
    // it is stopped or released or the client hangs up.
    size_t stallAfter = std::numeric_limits<size_t>::max();
    // Pause before each piece of the body; pieces are then 1 byte long.
    std::chrono::milliseconds trickle{0};
    // In place of the file's size after the "/" of a Content-Range.
    std::string rangeTotal;
    // Header lines added to a 200 or 206 answer, each ending in CRLF.
    std::string extraHeaders;
  };
  struct Seen {
    std::string range;
    std::string ifRange;
    std::string acceptEncoding;
  };

  ScriptedHttpServer(std::string body, std::string etag) : body_(std::move(body)), etag_(etag) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener_, 16);
    socklen_t length = sizeof(address);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedHttpServer() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void script(std::vector<Step> steps) {
    std::lock_guard<std::mutex> guard(mutex_);
    steps_.assign(steps.begin(), steps.end());
  }
  // A new version of the file: the entity tag changes with it.
  void replace(std::string body, std::string etag) {
    std::lock_guard<std::mutex> guard(mutex_);
    body_ = std::move(body);
    etag_ = std::move(etag);
  }
  // Ends a stall: the connection is closed.
  void releaseStall() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  std::vector<Seen> requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_;
  }
  // Body bytes written to clients in all.
  size_t bodyBytesSent() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return sent_;
  }

 private:
  static std::string header(const std::string& request, const std::string& name) {
    std::string lower = request;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::string key = "\r\n" + name + ":";
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    const size_t at = lower.find(key);
    if (at == std::string::npos) return std::string();
    size_t start = at + key.size();
    while (start < request.size() && request[start] == ' ') ++start;
    return request.substr(start, request.find("\r\n", start) - start);
  }

  bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  void serve() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      answer(fd);
      ::close(fd);
      std::lock_guard<std::mutex> guard(mutex_);
      if (stopping_) return;
    }
  }

  void answer(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    Step step;
    std::string body;
    std::string etag;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (!steps_.empty()) {
        step = steps_.front();
        steps_.pop_front();
      }
      body = body_;
      etag = etag_;
      seen_.push_back(Seen{header(request, "Range"), header(request, "If-Range"),
                           header(request, "Accept-Encoding")});
      released_ = false;
    }
    if (step.status != 200) {
      std::string head = "HTTP/1.1 " + std::to_string(step.status) + " Scripted\r\n";
      if (!step.retryAfter.empty()) head += "Retry-After: " + step.retryAfter + "\r\n";
      head += "Content-Length: 0\r\nConnection: close\r\n\r\n";
      sendAll(fd, head.data(), head.size());
      return;
    }
    size_t first = 0;
    const std::string range = header(request, "Range");
    const std::string ifRange = header(request, "If-Range");
    const bool partial =
        step.honourRange && range.rfind("bytes=", 0) == 0 && (ifRange.empty() || ifRange == etag);
    if (partial) first = std::stoul(range.substr(6));
    std::string head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    head += "ETag: " + etag + "\r\nAccept-Ranges: bytes\r\n";
    if (partial) {
      head += "Content-Range: bytes " + std::to_string(first) + "-" +
              std::to_string(body.size() - 1) + "/" +
              (step.rangeTotal.empty() ? std::to_string(body.size()) : step.rangeTotal) + "\r\n";
    }
    head += step.extraHeaders;
    head +=
        "Content-Length: " + std::to_string(body.size() - first) + "\r\nConnection: close\r\n\r\n";
    if (!sendAll(fd, head.data(), head.size())) return;
    size_t sent = 0;
    size_t at = first;
    while (at < body.size()) {
      if (sent >= step.cutAfter) return;
      if (sent >= step.stallAfter) {
        // The client's retry can only be answered once this one is over.
        std::unique_lock<std::mutex> lock(mutex_);
        while (!changed_.wait_for(lock, std::chrono::milliseconds(50),
                                  [this] { return stopping_ || released_; })) {
          pollfd peer{fd, POLLRDHUP, 0};
          if (::poll(&peer, 1, 0) > 0) return;
        }
        return;
      }
      if (step.trickle.count() > 0) std::this_thread::sleep_for(step.trickle);
      size_t piece = step.trickle.count() > 0 ? 1 : 65536;
      piece = std::min({piece, body.size() - at, step.cutAfter - sent, step.stallAfter - sent});
      if (!sendAll(fd, body.data() + at, piece)) return;
      at += piece;
      sent += piece;
      std::lock_guard<std::mutex> guard(mutex_);
      sent_ += piece;
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string body_;
  std::string etag_;
  std::deque<Step> steps_;
  std::vector<Seen> seen_;
  size_t sent_ = 0;
  bool stopping_ = false;
  bool released_ = false;
};

#endif  // TESTS_CORVAX_SUPPORT_SCRIPTED_HTTP_SERVER_H_
