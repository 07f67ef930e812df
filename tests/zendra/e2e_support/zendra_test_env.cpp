/*
 * Shared helpers for the tests: a self-deleting temporary folder, a log capture that collects
 * every formatted line for searching and waiting, a local config server that the client is pointed
 * at through the server profile, builders for server-side entries and updates, a default client
 * config, and a recording data-change listener. `LogCapture` and `Recorder` keep their lines or
 * events under a mutex and signal a condition variable on each append, so tests can wait for work
 * done on other threads. `LocalServer` starts at construction and reapplies the profile on every
 * successful start.
 */
#include "tests/zendra/e2e_support/zendra_test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "zendra/core/server_profile.h"
#include "zendra/core/zendra_log.h"

namespace zendra_test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // `TMPDIR` is used only when set and non-empty.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zendra_e2e_XXXXXX";
  // `mkdtemp` fills in the `XXXXXX` in place; on failure the test is marked failed and the path
  // keeps the template.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are ignored so that cleanup never throws from the destructor.
  std::filesystem::remove_all(path_, ignored);
}

LogCapture::LogCapture()
    : state_(std::make_shared<State>()), log_(std::make_shared<zendra::LogImpl>()) {
  // Trace level so that every line, however minor, reaches the sink.
  log_->SetLogLevel(zendra::kLogTrace);
  std::weak_ptr<State> weak = state_;
  // The sink holds only a weak pointer: once the capture is gone, lines from a log still installed
  // process-wide are dropped rather than written to freed state.
  log_->SetLevelLogSink([weak](int32_t, const std::string& line) {
    if (auto state = weak.lock()) {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->lines.push_back(line);
      state->changed.notify_all();
    }
  });
}

void LogCapture::Install() const {
  // Replaces the process-wide current log, so lines from code that reads it afterwards come here.
  zendra::SetCurrentLog(log_);
}

bool LogCapture::Contains(const std::string& text) const {
  return Count(text) > 0;
}

// Counts matching lines, not occurrences; a line that holds `text` twice counts once.
int LogCapture::Count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return static_cast<int>(std::count_if(
      state_->lines.begin(), state_->lines.end(),
      [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
}

bool LogCapture::WaitFor(const std::string& text, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The predicate is checked before waiting, so text already logged returns true at once.
  return state_->changed.wait_for(lock, timeout, [&] {
    return std::any_of(
        state_->lines.begin(), state_->lines.end(),
        [&text](const std::string& line) { return line.find(text) != std::string::npos; });
  });
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->lines;
}

LocalServer::LocalServer(const std::string& state_dir)
    : state_dir_(state_dir), server_(std::make_unique<vantry_config_server::ConfigServer>()) {
  // Failure to start is reported but does not stop construction.
  EXPECT_TRUE(Restart());
}

LocalServer::~LocalServer() {
  Stop();
}

bool LocalServer::Restart() {
  vantry_config_server::ServerOptions options;
  options.state_dir = state_dir_;
  std::string error;
  const bool ok = server_->Start(options, &error);
  EXPECT_TRUE(ok) << error;
  // The profile is reapplied after every successful start, so clients follow the server's current
  // base URL and keys.
  if (ok) UseAsProfile();
  return ok;
}

void LocalServer::Stop() {
  server_->Stop();
}

void LocalServer::UseAsProfile() const {
  zendra::ServerProfile profile;
  // The release, test and pre-release URLs all point at the one local server, so the environment
  // chosen does not matter.
  profile.release_url = server_->base_url();
  profile.test_url = server_->base_url();
  profile.pre_release_url = server_->base_url();
  profile.public_key_pem = server_->keys().public_key_pem();
  profile.ca_file = server_->keys().ca_file();
  profile.verify_peer = true;
  zendra::SetServerProfile(profile);
}

void LocalServer::Apply(const Json::Value& update) {
  std::string error;
  EXPECT_TRUE(server_->store().ApplyUpdate(update, &error)) << error;
}

void LocalServer::SetFaults(const vantry_config_server::Faults& faults) {
  server_->SetFaults(faults);
}

std::vector<Json::Value> LocalServer::Pulls() const {
  const auto pulls = server_->ReceivedPulls();
  return {pulls.begin(), pulls.end()};
}

bool LocalServer::WaitForPulls(size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (server_->ReceivedPulls().size() < count) {
    // The deadline is checked only after a failed count, so reaching the count at any point before
    // giving up returns true.
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The server offers no signal; poll gently.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Json::Value Entry(const std::string& key, const std::string& value,
                  const std::string& hit_sub_task_id) {
  Json::Value entry(Json::objectValue);
  entry["key"] = key;
  Json::Value document(Json::objectValue);
  document["config_value_type"] = 1;
  document["config_value"] = value;
  document["switch_state"] = 1;
  // Here the value is a nested JSON object, unlike `Config.value` in the client, which holds a
  // string.
  entry["value"] = document;
  entry["debugInfo"] = "debug-" + key;
  // The report member is added only when a sub-task id is given.
  if (!hit_sub_task_id.empty()) entry["report"]["hitSubTaskID"] = hit_sub_task_id;
  return entry;
}

Json::Value Update(const std::string& app_id, int32_t system_id, const std::string& env,
                   const std::vector<Json::Value>& set, const std::vector<std::string>& remove) {
  Json::Value update(Json::objectValue);
  update["app_id"] = app_id;
  update["system_id"] = system_id;
  update["env"] = env;
  update["target"] = 0;
  update["app_key"] = kAppKey;
  // `set` and `delete` are present as arrays even when empty.
  update["set"] = Json::Value(Json::arrayValue);
  for (const auto& entry : set) update["set"].append(entry);
  update["delete"] = Json::Value(Json::arrayValue);
  for (const auto& key : remove) update["delete"].append(key);
  return update;
}

zendra::ZendraConfig MakeConfig(const std::string& app_id, int32_t system_id) {
  zendra::ZendraConfig config;
  config.app_id = app_id;
  config.app_key = kAppKey;
  config.system_id = system_id;
  // The fixed user `user-1` shows up in the storage ids that tests expect.
  config.user_id = "user-1";
  config.platform = 4;
  config.language = "en";
  config.app_version = "1.0.0";
  return config;
}

void Recorder::Add(const std::string& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(event);
  // Wakes `WaitForCount` callers.
  changed_.notify_all();
}

std::vector<std::string> Recorder::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

size_t Recorder::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

bool Recorder::WaitForCount(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns true as soon as at least `count` events are present, which includes events recorded
  // before the call.
  return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

void RecordingListener::OnDataAdd(std::string key, zendra::ZendraData value) {
  // Events are recorded as `add:key=value`, `change:key=old>new`, `delete:key` and `biz:data`; the
  // optional hook runs after each one is recorded.
  recorder_.Add("add:" + key + "=" + value.config_value);
  if (on_event_) on_event_();
}

void RecordingListener::OnDataChange(std::string key, zendra::ZendraData old_value,
                                     zendra::ZendraData new_value) {
  recorder_.Add("change:" + key + "=" + old_value.config_value + ">" + new_value.config_value);
  if (on_event_) on_event_();
}

void RecordingListener::OnDataDelete(std::string key) {
  recorder_.Add("delete:" + key);
  if (on_event_) on_event_();
}

void RecordingListener::OnBizDataUpdate(const std::string& biz_data) {
  recorder_.Add("biz:" + biz_data);
  if (on_event_) on_event_();
}

}  // namespace zendra_test
