// Usage: corvax_soak_bench [--seconds N] [--interval N] [--keep-superseded] [--dir PATH]
// Defaults: 60 seconds, a sample every 5 seconds, superseded versions removed.
//
// Runs a busy host for a bounded time against the local configuration server
// and a resource server on loopback: resource versions bumped on the server
// every 200 ms, two threads loading (Lock, Update and RealTimeUpdate loads,
// lookups, unlocks), full pulls of the hub every 100 ms, the hub destroyed and
// created again every 2 s with loads in flight, and a configuration client
// pulling every 100 ms and switching its user every 500 ms. At every interval
// it prints the process's open descriptors, threads, resident memory and the
// files under the resource and store folders; at the end, whether each stayed
// flat (the median of the last third of the samples against the median of
// the first third, after one warm-up sample) and whether every load ended
// exactly once.
#include <httplib.h>
#include <json/value.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corvax/core/Util/corvax_file_impl.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/download/corvax_download_impl.h"
#include "corvax/corvax.h"
#include "corvax/corvax_center.h"
#include "corvax/default_injectImpl/kv/corvax_tavo_factory_impl.h"
#include "tools/config_server/config_server.h"
#include "zendra/core/server_profile.h"
#include "zendra/zendra_mgr/zendra_service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The same id and key are used by the publisher, the hub and the configuration client.
constexpr const char* kAppId = "soak-bench";
constexpr const char* kAppKey = "soak-bench-key-0123456789";
// Resources are named res0 to res7.
constexpr int kResources = 8;
constexpr size_t kResourceBytes = 24 * 1024;
// Bound for each wait on a full pull and for the final wait on loads still running.
constexpr auto kLoadWait = std::chrono::seconds(90);

struct Options {
  int seconds = 60;
  int interval = 5;
  bool removeSuperseded = true;
  std::string dir;
};

// --keep-superseded takes no value, while the other flags each consume the next argument. atoi
// gives 0 for text that is not a number, and the final positive check then rejects it.
bool parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--keep-superseded") {
      options->removeSuperseded = false;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (flag == "--seconds") {
      options->seconds = std::atoi(value.c_str());
    } else if (flag == "--interval") {
      options->interval = std::atoi(value.c_str());
    } else if (flag == "--dir") {
      options->dir = value;
    } else {
      return false;
    }
  }
  return options->seconds > 0 && options->interval > 0;
}

// An error stops counting quietly and returns what was counted so far, so a folder that does not
// exist yet counts 0.
size_t entriesIn(const fs::path& dir, bool recursive) {
  size_t count = 0;
  std::error_code ec;
  if (recursive) {
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      ++count;
    }
  } else {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++count;
  }
  return count;
}

// Returns the VmRSS value in kB; atol skips the spaces after the colon and stops at the unit.
// Returns 0 if the line is not found.
long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// All fields are double, so judge can take a pointer to any of them through one member type.
struct Sample {
  double at = 0;
  double descriptors = 0;
  double threads = 0;
  double residentKb = 0;
  double files = 0;
};

// Sorts a copy; for an even count it takes the upper middle, so {1,2,3,4} gives 3.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Every load is counted when started and when its completion comes; a
// second completion of one load is counted apart.
class LoadLedger {
 public:
  // Counts the load as started when the callback is made; the shared counter travels with that one
  // callback, so a second call of it can be told apart.
  Corvax::CompletionBlock track() {
    auto once = std::make_shared<std::atomic<int>>(0);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++started_;
    }
    return [this, once](bool success, const CorvaxErrorPtr& error, const CorvaxModelPtr&) {
      std::lock_guard<std::mutex> guard(mutex_);
      // The first call sees 0 and counts as ended; any later call only raises doubled_.
      if (once->fetch_add(1) != 0) {
        ++doubled_;
        return;
      }
      ++ended_;
      // Failures are grouped by error code, with -1 when no error object came.
      if (!success) ++codes_[error ? error->code() : -1];
      changed_.notify_all();
    };
  }
  // Returns false if some started load has not ended within limit.
  bool waitAll(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return ended_ == started_; });
  }
  void report() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::printf("loads: %ld started, %ld ended, %ld ended twice\n", started_, ended_, doubled_);
    for (const auto& entry : codes_) {
      std::printf("  failed with code %d: %ld\n", entry.first, entry.second);
    }
  }
  bool exact() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return ended_ == started_ && doubled_ == 0;
  }
  // Used by the load workers to throttle themselves and printed as the loads column.
  long outstanding() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return started_ - ended_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  long started_ = 0;
  long ended_ = 0;
  long doubled_ = 0;
  std::map<int32_t, long> codes_;
};

// The resources on the server, their versions bumped while the host runs.
class Publisher {
 public:
  Publisher(vantry_config_server::ConfigServer* config, fs::path files, std::string base)
      : config_(config), files_(std::move(files)), base_(std::move(base)) {}

  // The content is fixed by index and version through the seed: index 2 and version 5 give seed
  // 200011, so a republished version has the same digest.
  bool publish(int index, int32_t version) {
    const std::string id = "res" + std::to_string(index);
    const std::string name = id + "_v" + std::to_string(version) + ".bin";
    std::string content(kResourceBytes, '\0');
    std::mt19937 rng(static_cast<uint32_t>(index * 100003 + version));
    for (auto& c : content) c = static_cast<char>('a' + rng() % 26);
    std::ofstream(files_ / name, std::ios::binary | std::ios::trunc) << content;
    // The file of two versions back is nobody's any more.
    std::error_code ec;
    // Publishing version 5 removes v3 and keeps v4, so a client still fetching the previous
    // version's URL finds it; the error code absorbs a missing file, as for v-1.
    fs::remove(files_ / (id + "_v" + std::to_string(version - 2) + ".bin"), ec);
    CorvaxConfigItem item;
    item.id = id;
    item.version = version;
    // Each version gets its own task id.
    item.taskId = "task_" + id + "_" + std::to_string(version);
    item.noNeedUnZip = 1;
    item.size = static_cast<int32_t>(content.size());
    item.md5 = CorvaxUtil::md5String(content);
    item.downloadUrl = base_ + name;
    Json::Value entry(Json::objectValue);
    entry["key"] = id;
    entry["value"]["config_value_type"] = 1;
    entry["value"]["config_value"] = item.toJsonString();
    entry["value"]["switch_state"] = 1;
    Json::Value update(Json::objectValue);
    update["app_id"] = kAppId;
    update["app_key"] = kAppKey;
    update["system_id"] = 10010;
    update["env"] = "1";
    update["target"] = 1;
    update["set"].append(entry);
    std::string error;
    return config_->store().ApplyUpdate(update, &error);
  }

 private:
  vantry_config_server::ConfigServer* config_;
  fs::path files_;
  std::string base_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: corvax_soak_bench [--seconds N] [--interval N] [--keep-superseded] "
                 "[--dir PATH]\n");
    return 2;
  }
  const fs::path root =
      options.dir.empty()
          ? fs::temp_directory_path() / ("corvax_soak_bench_" + std::to_string(::getpid()))
          : fs::path(options.dir);
  fs::remove_all(root);
  fs::create_directories(root / "files");

  httplib::Server files;
  files.set_mount_point("/res", (root / "files").string());
  const int filePort = files.bind_to_any_port("127.0.0.1");
  std::thread fileThread([&files] { files.listen_after_bind(); });
  while (!files.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  vantry_config_server::ConfigServer config;
  vantry_config_server::ServerOptions serverOptions;
  serverOptions.state_dir = (root / "config").string();
  std::string error;
  if (!config.Start(serverOptions, &error)) {
    std::fprintf(stderr, "configuration server: %s\n", error.c_str());
    return 1;
  }
  zendra::ServerProfile profile;
  profile.release_url = profile.test_url = profile.pre_release_url = config.base_url();
  profile.public_key_pem = config.keys().public_key_pem();
  profile.ca_file = config.keys().ca_file();
  zendra::SetServerProfile(profile);

  Publisher publisher(&config, root / "files",
                      "http://127.0.0.1:" + std::to_string(filePort) + "/res/");
  // The current version of each resource; after the initial loop only the bump worker changes it,
  // under versionsMutex.
  std::vector<int32_t> versions(kResources, 1);
  for (int i = 0; i < kResources; ++i) {
    if (!publisher.publish(i, 1)) {
      std::fprintf(stderr, "could not publish\n");
      return 1;
    }
  }

  auto param = std::make_shared<CorvaxParam>();
  param->appVersion = "1.0.0";
  param->ondrix = "soak-device";
  param->deviceType = "desktop";
  param->systemVersion = "10.0";
  param->platform = 4;
  param->resRootPath = (root / "res").string();
  param->kvRootPath = (root / "kv").string();
  param->removeSupersededVersions = options.removeSuperseded;
  param->depends.kvStorageFactory = CorvaxTavoFactoryImpl::sharedInstance();
  param->depends.file = CorvaxFileImpl::sharedInstance();
  param->depends.download = CorvaxDownloadImpl::sharedInstance();
  CorvaxCenter::sharedInstance().initSDK(param);
  // Asks the center for the hub on every call; the recreate worker calls it right after destorySDK
  // to count hubs made again.
  auto hub = [] { return CorvaxCenter::sharedInstance().corvaxWithAppId(kAppId, kAppKey, "test"); };

  // A configuration client of the same application beside the hub.
  auto client = std::make_shared<zendra::ZendraService>();
  zendra::ZendraConfig clientConfig;
  clientConfig.app_id = kAppId;
  clientConfig.app_key = kAppKey;
  clientConfig.user_id = "user-0";
  if (!client->Init((root / "client").string(), clientConfig, {})) {
    std::fprintf(stderr, "configuration client did not start\n");
    return 1;
  }

  LoadLedger ledger;
  std::atomic<bool> stop{false};
  std::atomic<long> pulls{0};
  std::atomic<long> switches{0};
  std::atomic<long> hubsMade{0};
  std::atomic<long> bumps{0};
  std::mutex versionsMutex;
  std::vector<std::thread> workers;
  // Sleeps in 10 ms steps and checks stop each time, so setting stop ends every wait within about
  // 10 ms and joining the workers is quick.
  auto pause = [&stop](std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    while (!stop.load() && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };

  workers.emplace_back([&] {  // version bumps on the server
    std::mt19937 rng(7);
    while (!stop.load()) {
      const int index = static_cast<int>(rng() % kResources);
      int32_t version = 0;
      {
        std::lock_guard<std::mutex> guard(versionsMutex);
        // The version is raised under the lock before publishing, so each publish carries a fresh
        // number.
        version = ++versions[static_cast<size_t>(index)];
      }
      if (publisher.publish(index, version)) ++bumps;
      pause(std::chrono::milliseconds(200));
    }
  });
  for (int worker = 0; worker < 2; ++worker) {
    workers.emplace_back([&, worker] {  // loads and lookups
      std::mt19937 rng(static_cast<uint32_t>(100 + worker));
      while (!stop.load()) {
        // The shared_ptr keeps this hub object alive for the rest of the iteration even if the
        // recreate worker destroys the SDK meanwhile.
        auto current = hub();
        // With no hub, the loop tries again at once without pausing.
        if (!current) continue;
        const std::string id = "res" + std::to_string(rng() % kResources);
        // Cases 3 and 4 both fall to the default, so loadLatestWithId is picked twice as often as
        // each other action.
        switch (rng() % 5) {
          case 0:
            current->loadWithId(id, nullptr, ledger.track());
            break;
          case 1:
            current->loadRealtimeLatestWithId(id, nullptr, ledger.track());
            break;
          case 2:
            // Starts no load, so the ledger is not touched.
            current->unlockWithId(id);
            current->resWithId(id);
            break;
          default:
            current->loadLatestWithId(id, nullptr, ledger.track());
            break;
        }
        current->latestResWithId(id, false);
        // A bounded number in flight, as a host waiting on its loads would have.
        while (!stop.load() && ledger.outstanding() > 16) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pause(std::chrono::milliseconds(20));
      }
    });
  }
  workers.emplace_back([&] {  // full pulls of the hub
    while (!stop.load()) {
      if (auto current = hub()) {
        // The promise is shared with the callback; the wait is bounded, and a pull is counted even
        // if it timed out.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        current->updateAllConfigsWithCompleted(
            [done](const std::map<std::string, CorvaxModelPtr>&) { done->set_value(); });
        finished.wait_for(kLoadWait);
        ++pulls;
      }
      pause(std::chrono::milliseconds(100));
    }
  });
  // The pause comes first, so each hub lives at least about 2 s before destorySDK.
  workers.emplace_back([&] {  // hubs destroyed and made again
    while (!stop.load()) {
      pause(std::chrono::milliseconds(2000));
      CorvaxCenter::sharedInstance().destorySDK();
      if (hub()) ++hubsMade;
    }
  });
  workers.emplace_back([&] {  // a configuration client pulling and switching users
    int user = 0;
    auto lastSwitch = Clock::now();
    while (!stop.load()) {
      client->RequestFullRemoteData(
          {}, [](int32_t, int32_t, std::vector<std::shared_ptr<zendra::ZendraData>>) {});
      if (Clock::now() - lastSwitch > std::chrono::milliseconds(500)) {
        // User ids cycle through user-1 to user-49 and back to user-0, since ++user % 50 wraps at
        // 50.
        client->SwitchUserId("user-" + std::to_string(++user % 50), [](int32_t) {});
        lastSwitch = Clock::now();
        ++switches;
      }
      pause(std::chrono::milliseconds(100));
    }
  });

  std::printf("%8s %12s %8s %12s %14s %10s %8s %8s\n", "seconds", "descriptors", "threads",
              "resident KB", "resource files", "kv files", "loads", "pulls");
  std::vector<Sample> samples;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(options.seconds);
  // Each sleep ends at the next interval or at the end, whichever is first, so there is always a
  // sample at the end: 60 s at 5 s gives 12 samples, and 7 s at 5 s gives samples at 5 and 7.
  auto next = start + std::chrono::seconds(options.interval);
  for (;;) {
    std::this_thread::sleep_until(std::min(next, end));
    Sample sample;
    sample.at = std::chrono::duration<double>(Clock::now() - start).count();
    sample.descriptors = static_cast<double>(entriesIn("/proc/self/fd", false));
    sample.threads = static_cast<double>(entriesIn("/proc/self/task", false));
    sample.residentKb = static_cast<double>(residentKb());
    sample.files = static_cast<double>(entriesIn(root / "res", true));
    // kv and client file counts are printed only and are never judged.
    const size_t kvFiles = entriesIn(root / "kv", true) + entriesIn(root / "client", true);
    samples.push_back(sample);
    std::printf("%8.0f %12.0f %8.0f %12.0f %14.0f %10zu %8ld %8ld\n", sample.at, sample.descriptors,
                sample.threads, sample.residentKb, sample.files, kvFiles, ledger.outstanding(),
                pulls.load());
    std::fflush(stdout);
    if (Clock::now() >= end) break;
    next += std::chrono::seconds(options.interval);
  }
  // Workers are stopped and joined first; waitAll then allows loads already started time to end.
  stop = true;
  for (auto& worker : workers) worker.join();
  const bool allEnded = ledger.waitAll(kLoadWait);
  CorvaxCenter::sharedInstance().destorySDK();
  client->Destroy();

  std::printf("\n%ld version bumps, %ld hub pulls, %ld user switches, %ld hubs made again\n",
              bumps.load(), pulls.load(), switches.load(), hubsMade.load());
  ledger.report();

  // Flat: after one warm-up sample, the median of the last third of the
  // samples may exceed the median of the first third by the slack given.
  bool allFlat = true;
  // The first sample is left out as warm-up. With 12 samples, usable is 11 and third is 3: early
  // uses samples 1 to 3 and late uses 9 to 11.
  const size_t usable = samples.size() > 1 ? samples.size() - 1 : 0;
  if (usable < 3) {
    std::printf("too few samples to judge (take --seconds of at least 4 intervals)\n");
    return 1;
  }
  const size_t third = usable / 3;
  // field picks the Sample member to compare, and slack is the rise allowed from the early median
  // to the late median.
  auto judge = [&](const char* name, double Sample::*field, double slack, const char* goal) {
    std::vector<double> early;
    std::vector<double> late;
    for (size_t i = 1; i <= third; ++i) early.push_back(samples[i].*field);
    for (size_t i = samples.size() - third; i < samples.size(); ++i) {
      late.push_back(samples[i].*field);
    }
    const double first = median(early);
    const double last = median(late);
    const bool met = last <= first + slack;
    allFlat = allFlat && met;
    std::printf("%-16s %10.0f -> %10.0f   goal: %-34s %s\n", name, first, last, goal,
                met ? "met" : "not met");
  };
  std::printf("\n%-16s %10s    %10s   %-40s\n", "flat?", "early", "late", "");
  judge("descriptors", &Sample::descriptors, 16, "grows by at most 16");
  judge("threads", &Sample::threads, 16, "grows by at most 16");
  judge("resident KB", &Sample::residentKb, 32 * 1024, "grows by at most 32 MB");
  if (options.removeSuperseded) {
    // The allowance is 4 * 8 = 32 files in total across all resources.
    judge("resource files", &Sample::files, 4 * kResources, "grows by at most 4 per resource");
  } else {
    std::printf("%-16s (old versions are kept until the next start: --keep-superseded)\n",
                "resource files");
  }
  // Requires that waitAll succeeded and that no completion came twice.
  std::printf("%-16s %-60s %s\n", "loads", "every load ended exactly once",
              allEnded && ledger.exact() ? "met" : "not met");

  // Servers stop only after the SDK and client are destroyed, and errors while removing root are
  // ignored.
  files.stop();
  fileThread.join();
  config.Stop();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
