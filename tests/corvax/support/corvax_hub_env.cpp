/*
 * A test harness that runs a full hub against a local config server and a resource server inside
 * one temporary root. HubEnv's constructor builds a CorvaxParam with makeHubParam and initialises
 * the CorvaxCenter singleton, and the destructor tears the SDK down. zipItem, archiveItem and
 * fileItem put payloads on the resource server and return matching config items. publish turns
 * those items into an update on the config server, and refreshConfigs makes the hub fetch it.
 * LoadProbe and runBatch capture hub callbacks across threads, and HubLog collects log lines that
 * tests can wait for.
 */
#include "tests/corvax/support/corvax_hub_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "corvax/core/Util/corvax_file_impl.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/download/corvax_download_impl.h"
#include "corvax/core/log/corvax_logger_impl.h"
#include "corvax/corvax_center.h"
#include "corvax/default_injectImpl/kv/corvax_tavo_factory_impl.h"
#include "tests/corvax/support/zip_writer.h"
#include "zendra/core/server_profile.h"

namespace corvax_test {

// Appends under the lock, then wakes every waitFor caller after the lock is released.
void HubLog::add(const std::string& line) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back(line);
  }
  cv_.notify_all();
}

bool HubLog::contains(const std::string& text) const {
  return count(text) > 0;
}

// Matches on substrings, so "load" also counts lines containing "reload".
int HubLog::count(const std::string& text) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

// Rechecks every line on each wakeup, including lines logged before the call, and returns false if
// the limit passes with no match.
bool HubLog::waitFor(const std::string& text, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, limit, [&] {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  });
}

// Resources go to root/res and KV data to root/kv. The file, download and KV services are the
// built-in shared instances.
std::shared_ptr<CorvaxParam> makeHubParam(const std::string& root, bool multiProcess,
                                          bool isMainProcess, const std::shared_ptr<HubLog>& log) {
  auto param = std::make_shared<CorvaxParam>();
  param->appVersion = "1.0.0";
  param->ondrix = "device-1";
  param->deviceType = "desktop";
  param->systemVersion = "10.0";
  param->platform = 4;
  param->resRootPath = root + "/res";
  param->kvRootPath = root + "/kv";
  param->multiProcess = multiProcess;
  param->isMainProcess = isMainProcess;
  param->depends.kvStorageFactory = CorvaxTavoFactoryImpl::sharedInstance();
  param->depends.file = CorvaxFileImpl::sharedInstance();
  param->depends.download = CorvaxDownloadImpl::sharedInstance();
  // Without a log, no logger is set in depends.
  if (log) {
    auto logger = std::make_shared<CorvaxLoggerImpl>();
    // A weak pointer keeps the logger from holding the HubLog alive; entries are dropped once the
    // HubLog is gone.
    std::weak_ptr<HubLog> weak = log;
    logger->SetLevelLogCallback([weak](int32_t, const std::string& entry) {
      if (auto target = weak.lock()) target->add(entry);
    });
    param->depends.log = logger;
  }
  return param;
}

// Each block returned shares state_, so this probe's readers see every call made through it.
Corvax::ProgressBlock LoadProbe::progress() {
  auto state = state_;
  return [state](float value) {
    std::lock_guard<std::mutex> guard(state->mutex);
    state->progress.push_back(value);
  };
}

Corvax::CompletionBlock LoadProbe::completion() {
  auto state = state_;
  // Counts every call but keeps only the last call's result, so a test can check that calls() is
  // 1.
  return [state](bool success, const CorvaxErrorPtr& error, const CorvaxModelPtr& model) {
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      ++state->calls;
      state->success = success;
      state->error = error;
      state->model = model;
    }
    // Notifies after unlocking; wait's predicate then sees calls > 0.
    state->cv.notify_all();
  };
}

// Returns true once completion has run at least once, or false on timeout.
bool LoadProbe::wait(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->cv.wait_for(lock, limit, [&] { return state_->calls > 0; });
}

int LoadProbe::calls() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->calls;
}

bool LoadProbe::success() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->success;
}

CorvaxErrorPtr LoadProbe::error() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->error;
}

CorvaxModelPtr LoadProbe::model() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->model;
}

std::vector<float> LoadProbe::progressValues() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->progress;
}

namespace {

// Combines the process id with a per-process counter, for example "hub4321x0" then "hub4321x1", so
// no two envs share an app id, not even across parallel processes.
std::string uniqueAppId() {
  static std::atomic<int> next{0};
  return "hub" + std::to_string(::getpid()) + "x" + std::to_string(next++);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The config server keeps its data under root/server.
HubEnv::HubEnv(HubEnvOptions options)
    : appId_(uniqueAppId()),
      config_(std::make_unique<zendra_test::LocalServer>(root_.path() + "/server")),
      files_(std::make_unique<ResourceServer>()),
      log_(std::make_shared<HubLog>()) {
  // Log lines reach log_ only when options.logger is set.
  param_ = makeHubParam(root_.path(), options.multiProcess, options.isMainProcess,
                        options.logger ? log_ : nullptr);
  param_->batchLoadContextEnabled = options.batchLoadContext;
  param_->removeSupersededVersions = options.removeSupersededVersions;
  // initSDK runs last, after every param field has been set.
  CorvaxCenter::sharedInstance().initSDK(param_);
}

HubEnv::~HubEnv() {
  CorvaxCenter::sharedInstance().destorySDK();
}

// Returns the hub for this env's unique app id.
std::shared_ptr<Corvax> HubEnv::hub() {
  return CorvaxCenter::sharedInstance().corvaxWithAppId(appId_, zendra_test::kAppKey, kHubEnv);
}

// Files are added in the map's sorted key order, and innerMd5 records each file's md5 under its
// name.
CorvaxConfigItem HubEnv::zipItem(const std::string& id, int32_t version,
                                 const std::map<std::string, std::string>& files) {
  ZipWriter zip;
  for (const auto& file : files) zip.add(file.first, file.second, true);
  CorvaxConfigItem item = archiveItem(id, version, zip);
  for (const auto& file : files) item.innerMd5[file.first] = CorvaxUtil::md5String(file.second);
  return item;
}

CorvaxConfigItem HubEnv::archiveItem(const std::string& id, int32_t version, ZipWriter& zip) {
  // For example ("skin", 3) gives "skin_v3.zip", which is both the local file name and the server
  // name.
  const std::string name = id + "_v" + std::to_string(version) + ".zip";
  const std::string archivePath = root() + "/" + name;
  zip.save(archivePath);
  // The bytes are read back from disk so that size and md5 describe exactly what the server
  // serves.
  const std::string bytes = readFile(archivePath);
  files_->put(name, bytes);
  CorvaxConfigItem item;
  item.id = id;
  item.version = version;
  item.taskId = "task_" + id + "_" + std::to_string(version);
  // The size is narrowed to int32_t.
  item.size = static_cast<int32_t>(bytes.size());
  item.md5 = CorvaxUtil::md5String(bytes);
  item.downloadUrl = files_->url(name);
  return item;
}

CorvaxConfigItem HubEnv::fileItem(const std::string& id, int32_t version,
                                  const std::string& content) {
  const std::string name = id + "_v" + std::to_string(version) + ".bin";
  files_->put(name, content);
  CorvaxConfigItem item;
  item.id = id;
  item.version = version;
  item.taskId = "task_" + id + "_" + std::to_string(version);
  item.size = static_cast<int32_t>(content.size());
  item.md5 = CorvaxUtil::md5String(content);
  item.downloadUrl = files_->url(name);
  // Marks the item as a plain file that must not be unzipped.
  item.noNeedUnZip = 1;
  return item;
}

// A sceneId of 0 leaves the entries without scene_ids.
void HubEnv::publish(const std::vector<CorvaxConfigItem>& items, int64_t sceneId) {
  std::vector<Json::Value> entries;
  for (const auto& item : items) {
    Json::Value entry = zendra_test::Entry(item.id, item.toJsonString());
    if (sceneId != 0) entry["scene_ids"].append(Json::Int64(sceneId));
    entries.push_back(entry);
  }
  Json::Value update = zendra_test::Update(appId_, 10010, kServerEnv, entries);
  update["target"] = 1;
  config_->Apply(update);
}

// Publishes value as the entry's text as given, without going through a CorvaxConfigItem.
void HubEnv::publishRaw(const std::string& id, const std::string& value) {
  Json::Value update =
      zendra_test::Update(appId_, 10010, kServerEnv, {zendra_test::Entry(id, value)});
  update["target"] = 1;
  config_->Apply(update);
}

// Blocks until the hub's update callback fires or wait's default limit passes, and returns whether
// it fired. The models passed to the callback are ignored.
bool HubEnv::refreshConfigs() {
  auto done = std::make_shared<LoadProbe>();
  auto completion = done->completion();
  hub()->updateAllConfigsWithCompleted([completion](const std::map<std::string, CorvaxModelPtr>&) {
    completion(true, nullptr, nullptr);
  });
  return done->wait();
}

// Points this process's server profile at the given URL for all three server environments, using
// the public key read from publicKeyFile.
void useServerOfParent(const std::string& url, const std::string& publicKeyFile,
                       const std::string& caFile) {
  std::ifstream keyFile(publicKeyFile);
  zendra::ServerProfile profile;
  profile.release_url = profile.test_url = profile.pre_release_url = url;
  profile.public_key_pem.assign(std::istreambuf_iterator<char>(keyFile),
                                std::istreambuf_iterator<char>());
  profile.ca_file = caFile;
  zendra::SetServerProfile(profile);
}

// Writes the public key to root/server.pub and returns an argv of program, root, app id, server
// URL, key file, CA file and resId.
std::vector<std::string> HubEnv::childCommand(const std::string& program,
                                              const std::string& resId) {
  const std::string keyFile = root() + "/server.pub";
  std::ofstream(keyFile, std::ios::binary) << config_->server().keys().public_key_pem();
  return {program, root(), appId_, config_->base_url(), keyFile, config_->server().keys().ca_file(),
          resId};
}

// Returns a snapshot taken when call returns. Callbacks that fire later update the shared outcome
// but do not appear in the returned copy.
BatchOutcome HubEnv::runBatch(
    const std::function<void(const Corvax::BatchProgressBlock&,
                             const Corvax::BatchCompletionBlock&)>& call) {
  auto outcome = std::make_shared<BatchOutcome>();
  auto mutex = std::make_shared<std::mutex>();
  call(
      [outcome, mutex](uint32_t, uint32_t total, float fraction) {
        std::lock_guard<std::mutex> guard(*mutex);
        outcome->totals.push_back(total);
        outcome->fractions.push_back(fraction);
      },
      [outcome, mutex](bool success, const std::map<std::string, CorvaxErrorPtr>& errors,
                       const std::map<std::string, CorvaxModelPtr>& models) {
        std::lock_guard<std::mutex> guard(*mutex);
        ++outcome->calls;
        outcome->success = success;
        outcome->errors = errors;
        outcome->models = models;
      });
  // Copies under the same lock, so a callback running on another thread cannot write during the
  // copy.
  std::lock_guard<std::mutex> guard(*mutex);
  return *outcome;
}

}  // namespace corvax_test
