// Resource files over HTTP on 127.0.0.1, with a hit count per file and ways
// to hold a transfer half-way or answer with an error status.
#ifndef TESTS_CORVAX_SUPPORT_CORVAX_RESOURCE_SERVER_H_
#define TESTS_CORVAX_SUPPORT_CORVAX_RESOURCE_SERVER_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "tests/corvax/support/local_http_server.h"

namespace corvax_test {

// Holds named files in memory and serves each under /res/<name>; all the maps and flags are
// guarded by mutex_, and serve() runs on the server's thread.
class ResourceServer {
 public:
  ResourceServer() {
    // The capture takes everything after /res/, so a name may contain slashes.
    http_.server().Get("/res/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      serve(req.matches[1], res);
    });
    // Routes are registered before start(), as LocalHttpServer requires.
    http_.start();
  }
  ~ResourceServer() {
    {
      // Clearing the holds and setting closing_ wakes any provider waiting in serve(), so the
      // transfer can finish before http_.stop() joins the server thread.
      std::lock_guard<std::mutex> guard(mutex_);
      held_.clear();
      closing_ = true;
    }
    cv_.notify_all();
    http_.stop();
  }
  ResourceServer(const ResourceServer&) = delete;
  ResourceServer& operator=(const ResourceServer&) = delete;

  void put(const std::string& name, const std::string& content) {
    std::lock_guard<std::mutex> guard(mutex_);
    files_[name] = content;
  }
  std::string url(const std::string& name) const { return http_.url("/res/" + name); }

  int hits(const std::string& name) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = hits_.find(name);
    return it == hits_.end() ? 0 : it->second;
  }
  // Answers this status with an empty body.
  void failWith(const std::string& name, int status) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A status set here wins over a file put under the same name, and since nothing removes it, it
    // applies to every later request.
    status_[name] = status;
  }
  // Sends the first half of the file, then waits for release().
  void hold(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    held_.insert(name);
  }
  void release(const std::string& name) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      held_.erase(name);
    }
    cv_.notify_all();
  }
  // True once a held transfer of this file has sent its first half.
  bool waitUntilHalfSent(const std::string& name,
                         std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(mutex_);
    // halfSent_ is never cleared, so once any transfer of the name has passed its half, every
    // later call returns true at once.
    return cv_.wait_for(lock, limit, [&] { return halfSent_.count(name) != 0; });
  }

 private:
  void serve(const std::string& name, httplib::Response& res) {
    std::string content;
    {
      // The content is copied under the lock, so a put() made during a transfer does not change
      // the bytes being sent.
      std::lock_guard<std::mutex> guard(mutex_);
      // Counted before the status and existence checks, so failed and 404 requests count as hits
      // too.
      ++hits_[name];
      auto status = status_.find(name);
      if (status != status_.end()) {
        res.status = status->second;
        return;
      }
      auto file = files_.find(name);
      if (file == files_.end()) {
        res.status = 404;
        return;
      }
      content = file->second;
    }
    res.set_content_provider(content.size(), "application/octet-stream",
                             [this, name, content](size_t offset, size_t, httplib::DataSink& sink) {
                               // With 10 bytes, half is 5: the first call, at offset 0, writes
                               // bytes 0 to 4, and the next, at offset 5, waits and then writes
                               // the last 5; a 1-byte file has half 0 and goes straight to the
                               // wait.
                               const size_t half = content.size() / 2;
                               if (offset < half) {
                                 sink.write(content.data(), half);
                                 return true;
                               }
                               std::unique_lock<std::mutex> lock(mutex_);
                               halfSent_.insert(name);
                               cv_.notify_all();
                               // A file that was never held passes at once; a held one waits for
                               // release() or the destructor.
                               cv_.wait(lock, [&] { return closing_ || held_.count(name) == 0; });
                               // Unlocked before writing, so hold(), release() and other requests
                               // are not blocked by the network write.
                               lock.unlock();
                               sink.write(content.data() + offset, content.size() - offset);
                               return true;
                             });
  }

  LocalHttpServer http_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> hits_;
  std::map<std::string, int> status_;
  std::set<std::string> held_;
  std::set<std::string> halfSent_;
  bool closing_ = false;
};

}  // namespace corvax_test

#endif  // TESTS_CORVAX_SUPPORT_CORVAX_RESOURCE_SERVER_H_
