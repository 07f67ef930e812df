// Usage: corvax_load_bench [--big-mb N] [--small N] [--small-kb N] [--calls N] [--dir PATH]
// Defaults: a 50 MB resource, 100 small resources of 16 KB, 2000 query calls.
//
// Runs a whole hub against the local configuration server and a resource
// server on loopback and prints:
// - resWithId of a present, validated resource, with and without validation;
// - a cached loadWithId from call to completion;
// - many loadLatestWithId of distinct small resources started at once, against
//   fetching the same files one after the other with curl.
#include <httplib.h>
#include <json/value.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The same id and key are written into the configuration update and used to create the hub, so the
// hub finds the published entries.
constexpr const char* kAppId = "load-bench";
constexpr const char* kAppKey = "load-bench-key-0123456789";
// Upper bound for every Countdown wait.
constexpr auto kWait = std::chrono::minutes(5);
// Caps each timing loop in seconds, so a slow path ends early instead of running all --calls.
constexpr double kBudgetSeconds = 3.0;
// A checked lookup of a file that did not change reads nothing of it.
constexpr double kValidatedLookupGoalUs = 50.0;
// Goal in microseconds for one cached load, from call to completion.
constexpr double kCachedLoadGoalUs = 1000.0;

struct Options {
  size_t bigMb = 50;
  int small = 100;
  size_t smallKb = 16;
  int calls = 2000;
  std::string dir;
};

// Flags come in pairs, and any unknown flag fails. The odd argc check catches a flag with no
// value: "--calls" alone gives argc 2, the loop does not run, and false is returned. small and
// calls must be positive because they size a Countdown and divide the timings.
bool parse(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--big-mb") {
      options->bigMb = std::stoul(value);
    } else if (flag == "--small") {
      options->small = std::stoi(value);
    } else if (flag == "--small-kb") {
      options->smallKb = std::stoul(value);
    } else if (flag == "--calls") {
      options->calls = std::stoi(value);
    } else if (flag == "--dir") {
      options->dir = value;
    } else {
      return false;
    }
  }
  return (argc % 2) == 1 && options->small > 0 && options->calls > 0;
}

// Fills a file with random lowercase letters, refilling a 1 MiB block each round; the caller gives
// each small file its own seed, so their contents and digests differ.
void writeRandom(const std::string& path, size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string block(1 << 20, '\0');
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  size_t written = 0;
  while (written < bytes) {
    for (auto& c : block) c = static_cast<char>('a' + rng() % 26);
    const size_t n = std::min(block.size(), bytes - written);
    out.write(block.data(), static_cast<std::streamsize>(n));
    written += n;
  }
}

// Reads the whole file into memory; the big file's digest is computed through this too.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits for a number of completions.
class Countdown {
 public:
  // count is the number of done calls that wait expects.
  explicit Countdown(int count) : left_(count) {}
  // Every call lowers the count and failures are counted each time, but waiters are woken only
  // when the count reaches zero.
  void done(bool ok) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!ok) ++failures_;
    if (--left_ == 0) changed_.notify_all();
  }
  // Returns false if kWait passes first; the <= 0 test means extra done calls past zero still
  // satisfy the wait.
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [this] { return left_ <= 0; });
  }
  int failures() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return failures_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int left_;
  int failures_ = 0;
};

// Runs the command as a child and returns true only on exit status 0; unlike the timing in the
// other benchmark, no usage is collected here.
bool runCurl(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double elapsed(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The item is serialized to a JSON string stored as the string value of config_value, not as a
// nested object.
Json::Value entryFor(const CorvaxConfigItem& item) {
  Json::Value entry(Json::objectValue);
  entry["key"] = item.id;
  entry["value"]["config_value_type"] = 1;
  entry["value"]["config_value"] = item.toJsonString();
  entry["value"]["switch_state"] = 1;
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: corvax_load_bench [--big-mb N] [--small N] [--small-kb N] [--calls N] "
                 "[--dir PATH]\n");
    return 2;
  }
  // The default root includes the process id, so runs at the same time use different folders; only
  // that default root is removed at the end.
  const fs::path root =
      options.dir.empty()
          ? fs::temp_directory_path() / ("corvax_load_bench_" + std::to_string(::getpid()))
          : fs::path(options.dir);
  fs::remove_all(root);
  fs::create_directories(root / "files");
  fs::create_directories(root / "curl");

  // Resource server: plain files over HTTP on loopback.
  httplib::Server files;
  // Files under root/files are served at /res/, which is how each item's downloadUrl of base plus
  // file name resolves.
  files.set_mount_point("/res", (root / "files").string());
  const int filePort = files.bind_to_any_port("127.0.0.1");
  std::thread fileThread([&files] { files.listen_after_bind(); });
  while (!files.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string base = "http://127.0.0.1:" + std::to_string(filePort) + "/res/";

  // Configuration server holding one system 10010 entry per resource.
  vantry_config_server::ConfigServer config;
  vantry_config_server::ServerOptions serverOptions;
  serverOptions.state_dir = (root / "config").string();
  std::string error;
  if (!config.Start(serverOptions, &error)) {
    std::fprintf(stderr, "configuration server: %s\n", error.c_str());
    return 1;
  }
  zendra::ServerProfile profile;
  // All three server addresses point at the local configuration server, so the "test" environment
  // used below reaches it. The key and CA file come from the same server.
  profile.release_url = profile.test_url = profile.pre_release_url = config.base_url();
  profile.public_key_pem = config.keys().public_key_pem();
  profile.ca_file = config.keys().ca_file();
  zendra::SetServerProfile(profile);

  std::vector<CorvaxConfigItem> items;
  // md5 and size come from the file on disk, so the hub's check of a downloaded copy compares
  // against the real content.
  auto describe = [&](const std::string& id, const std::string& path) {
    CorvaxConfigItem item;
    item.id = id;
    item.version = 1;
    item.noNeedUnZip = 1;
    item.md5 = CorvaxUtil::md5String(readAll(path));
    item.size = static_cast<int32_t>(fs::file_size(path));
    item.downloadUrl = base + fs::path(path).filename().string();
    items.push_back(item);
  };
  const std::string bigPath = (root / "files" / "big.bin").string();
  writeRandom(bigPath, options.bigMb << 20, 1);
  describe("big", bigPath);
  std::vector<std::string> smallIds;
  for (int i = 0; i < options.small; ++i) {
    const std::string id = "small" + std::to_string(i);
    const std::string path = (root / "files" / (id + ".bin")).string();
    writeRandom(path, options.smallKb << 10, static_cast<uint32_t>(100 + i));
    describe(id, path);
    smallIds.push_back(id);
  }
  // One set entry per resource, applied straight to the server's store before the hub starts.
  Json::Value update(Json::objectValue);
  update["app_id"] = kAppId;
  update["app_key"] = kAppKey;
  update["system_id"] = 10010;
  update["env"] = "1";
  update["target"] = 1;
  for (const auto& item : items) update["set"].append(entryFor(item));
  if (!config.store().ApplyUpdate(update, &error)) {
    std::fprintf(stderr, "configuration: %s\n", error.c_str());
    return 1;
  }

  auto param = std::make_shared<CorvaxParam>();
  param->appVersion = "1.0.0";
  param->ondrix = "bench-device";
  param->deviceType = "desktop";
  param->systemVersion = "10.0";
  param->platform = 4;
  param->resRootPath = (root / "res").string();
  param->kvRootPath = (root / "kv").string();
  param->depends.kvStorageFactory = CorvaxTavoFactoryImpl::sharedInstance();
  param->depends.file = CorvaxFileImpl::sharedInstance();
  param->depends.download = CorvaxDownloadImpl::sharedInstance();
  // initSDK must come before corvaxWithAppId, which needs the dependencies set here.
  CorvaxCenter::sharedInstance().initSDK(param);
  std::shared_ptr<Corvax> hub =
      CorvaxCenter::sharedInstance().corvaxWithAppId(kAppId, kAppKey, "test");
  if (!hub) {
    std::fprintf(stderr, "no hub\n");
    return 1;
  }
  {
    // Waits for the first full pull, then checks that the hub holds exactly one configuration per
    // published item.
    Countdown pulled(1);
    hub->updateAllConfigsWithCompleted(
        [&pulled](const std::map<std::string, CorvaxModelPtr>&) { pulled.done(true); });
    if (!pulled.wait() || hub->allCorvaxConfigDict().size() != items.size()) {
      std::fprintf(stderr, "configurations did not arrive\n");
      return 1;
    }
  }

  std::printf("%-58s %12s\n", "measurement", "result");

  // 1. Present, validated resource.
  {
    Countdown loaded(1);
    // The first load downloads the large file; resWithId with validation must then find it before
    // any timing starts.
    hub->loadLatestWithId(
        "big", nullptr,
        [&loaded](bool ok, const CorvaxErrorPtr&, const CorvaxModelPtr&) { loaded.done(ok); });
    if (!loaded.wait() || loaded.failures() != 0 || !hub->resWithId("big", true)) {
      std::fprintf(stderr, "the large resource did not load\n");
      return 1;
    }
    for (const bool validate : {true, false}) {
      int misses = 0;
      int calls = 0;
      const auto start = Clock::now();
      // Up to --calls calls, but no more than a few seconds of them.
      while (calls < options.calls && (calls < 3 || elapsed(start) < kBudgetSeconds)) {
        if (!hub->resWithId("big", validate)) ++misses;
        ++calls;
      }
      // Mean microseconds per call over the calls actually made.
      const double us = elapsed(start) * 1e6 / calls;
      char label[96];
      std::snprintf(label, sizeof(label), "resWithId %zu MB, needValidate %s (us/call)",
                    options.bigMb, validate ? "true" : "false");
      std::printf("%-58s %12.2f%s", label, us, misses != 0 ? "  (misses!)" : "");
      if (validate) {
        std::printf("  (goal <= %.0f) %s", kValidatedLookupGoalUs,
                    misses == 0 && us <= kValidatedLookupGoalUs ? "met" : "not met");
      }
      std::printf("\n");
    }
  }

  // 2. Cached load from call to completion.
  {
    // Each round waits for its completion before the next starts, so a round times one whole call
    // to completion.
    int rounds = 0;
    double total = 0;
    int failures = 0;
    const auto begin = Clock::now();
    while (rounds < options.calls && (rounds < 3 || elapsed(begin) < kBudgetSeconds)) {
      ++rounds;
      Countdown done(1);
      const auto start = Clock::now();
      hub->loadWithId(
          "big", nullptr,
          [&done](bool ok, const CorvaxErrorPtr&, const CorvaxModelPtr&) { done.done(ok); });
      // The wait's result is not checked: a round that times out adds its full wait to total but
      // counts no failure.
      done.wait();
      total += elapsed(start);
      failures += done.failures();
    }
    // Mean microseconds per round.
    const double us = total * 1e6 / rounds;
    std::printf("%-58s %12.2f%s  (goal <= %.0f) %s\n", "cached loadWithId, call to completion (us)",
                us, failures != 0 ? "  (failures!)" : "", kCachedLoadGoalUs,
                failures == 0 && us <= kCachedLoadGoalUs ? "met" : "not met");
  }

  // 3. Distinct small resources at once, against curl one after the other.
  double hubSeconds = 0;
  {
    // All small loads are started before waiting, so they can run at the same time; the timer
    // covers the starting calls too.
    Countdown all(options.small);
    const auto start = Clock::now();
    for (const auto& id : smallIds) {
      hub->loadLatestWithId(
          id, nullptr,
          [&all](bool ok, const CorvaxErrorPtr&, const CorvaxModelPtr&) { all.done(ok); });
    }
    const bool finished = all.wait();
    hubSeconds = elapsed(start);
    if (!finished || all.failures() != 0) {
      std::fprintf(stderr, "%d of %d small loads failed\n", all.failures(), options.small);
      return 1;
    }
  }
  // One curl process per file in turn, so each fetch also pays for process start.
  double curlEach = 0;
  {
    const auto start = Clock::now();
    for (int i = 0; i < options.small; ++i) {
      const std::string name = smallIds[i] + ".bin";
      if (!runCurl({"curl", "-sf", "-o", (root / "curl" / name).string(), base + name})) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
      }
    }
    curlEach = elapsed(start);
  }
  double curlOne = 0;
  {
    // A single curl with one -o and URL pair per file fetches them all in turn within one process.
    std::vector<std::string> args = {"curl", "-sf"};
    for (int i = 0; i < options.small; ++i) {
      const std::string name = smallIds[i] + ".bin";
      args.push_back("-o");
      args.push_back((root / "curl" / ("one_" + name)).string());
      args.push_back(base + name);
    }
    const auto start = Clock::now();
    if (!runCurl(args)) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    curlOne = elapsed(start);
  }
  char label[96];
  std::snprintf(label, sizeof(label), "%d loadLatestWithId at once, %zu KB each (s)", options.small,
                options.smallKb);
  std::printf("%-58s %12.3f\n", label, hubSeconds);
  std::printf("%-58s %12.3f\n", "curl, one process per file, one after the other (s)", curlEach);
  std::printf("%-58s %12.3f\n", "curl, one process fetching the files in turn (s)", curlOne);
  // A ratio below 1 means the hub finished all loads in less time than curl.
  std::printf("%-58s %12.2f  (goal < 1) %s\n", "ratio hub / curl per file", hubSeconds / curlEach,
              hubSeconds < curlEach ? "met" : "not met");
  std::printf("%-58s %12.2f  (goal < 1) %s\n", "ratio hub / curl single process",
              hubSeconds / curlOne, hubSeconds < curlOne ? "met" : "not met");

  // The SDK is torn down and the hub released before the servers stop.
  CorvaxCenter::sharedInstance().destorySDK();
  hub.reset();
  config.Stop();
  files.stop();
  fileThread.join();
  if (options.dir.empty()) fs::remove_all(root);
  return 0;
}
