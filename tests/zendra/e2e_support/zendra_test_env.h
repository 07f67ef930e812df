#ifndef TESTS_ZENDRA_E2E_SUPPORT_ZENDRA_TEST_ENV_H_
#define TESTS_ZENDRA_E2E_SUPPORT_ZENDRA_TEST_ENV_H_

#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/config_server/config_server.h"
#include "zendra/core/i_data_change_listener.h"
#include "zendra/core/log_impl.h"
#include "zendra/core/zendra_config.h"

namespace zendra_test {

constexpr std::chrono::seconds kWait{60};

// A fresh folder under TMPDIR, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Log lines captured from the client log, searchable and awaitable.
class LogCapture {
 public:
  LogCapture();
  std::shared_ptr<zendra::LogImpl> log() const { return log_; }
  // Installs the capture as the process-wide client log.
  void Install() const;
  bool Contains(const std::string& text) const;
  int Count(const std::string& text) const;
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = kWait) const;
  std::vector<std::string> Lines() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_;
  std::shared_ptr<zendra::LogImpl> log_;
};

// The local configuration server over HTTPS on 127.0.0.1, with the client's
// server profile pointed at it.
class LocalServer {
 public:
  explicit LocalServer(const std::string& state_dir);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Points the process's client at this server (URL, public key, CA).
  void UseAsProfile() const;
  void Stop();
  bool Restart();
  // {"app_id","system_id","env","target","app_key","set":[...],"delete":[...]}
  void Apply(const Json::Value& update);
  void SetFaults(const vantry_config_server::Faults& faults);
  std::vector<Json::Value> Pulls() const;
  bool WaitForPulls(size_t count, std::chrono::milliseconds timeout = kWait) const;
  vantry_config_server::ConfigServer& server() { return *server_; }
  std::string base_url() const { return server_->base_url(); }

 private:
  std::string state_dir_;
  std::unique_ptr<vantry_config_server::ConfigServer> server_;
};

// An entry for LocalServer::Apply.
Json::Value Entry(const std::string& key, const std::string& value,
                  const std::string& hit_sub_task_id = "");
// An update for one space.
Json::Value Update(const std::string& app_id, int32_t system_id, const std::string& env,
                   const std::vector<Json::Value>& set,
                   const std::vector<std::string>& remove = {});

constexpr const char* kAppKey = "test-app-key-0123456789";

// A client configuration for `app_id` matching the server's space.
zendra::ZendraConfig MakeConfig(const std::string& app_id, int32_t system_id = 10001);

// Counts events and waits for them.
class Recorder {
 public:
  void Add(const std::string& event);
  std::vector<std::string> Events() const;
  bool WaitForCount(size_t count, std::chrono::milliseconds timeout = kWait) const;
  size_t Count() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
};

// Records every data event as "add:k=v", "change:k=v1>v2", "delete:k", "biz:...".
class RecordingListener : public zendra::IDataChangeListener {
 public:
  explicit RecordingListener(std::function<void()> on_event = nullptr)
      : on_event_(std::move(on_event)) {}
  void OnDataAdd(std::string key, zendra::ZendraData value) override;
  void OnDataChange(std::string key, zendra::ZendraData old_value,
                    zendra::ZendraData new_value) override;
  void OnDataDelete(std::string key) override;
  void OnBizDataUpdate(const std::string& biz_data) override;
  Recorder& recorder() { return recorder_; }

 private:
  std::function<void()> on_event_;
  Recorder recorder_;
};

}  // namespace zendra_test

#endif  // TESTS_ZENDRA_E2E_SUPPORT_ZENDRA_TEST_ENV_H_
