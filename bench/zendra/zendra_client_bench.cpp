// Client figures on 10,000 persisted entries: Init until the first query
// answers (against jsoncpp parsing the same stored texts), cached lookups
// (against a bare std::map lookup plus copy), and resident bytes per entry.
//
// The store is written by this process; the measurements run in a fresh
// child process, since an open store stays loaded until the process ends.
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "zendra/core/internal/data/stored_config_codec.h"
#include "zendra/core/log_impl.h"
#include "zendra/deps_impl/zd_tavo_factory_impl.h"
#include "zendra/zendra_mgr/zendra_service.h"

namespace {

using Clock = std::chrono::steady_clock;

// Prepare writes this many entries and the child caches them. Lookup keys cycle modulo this count,
// and resident growth is divided by it.
constexpr int kEntries = 10000;
// Each config_value is padded with 'x' up to this length. "v42-" becomes "v42-" followed by 96
// 'x'; the longest prefix, "v9999-", is only 6 bytes.
constexpr int kValueBytes = 100;
// The keys repeat modulo kEntries, so each key is looked up 100 times. CPU ms times 1e6 divided by
// this count gives ns per call.
constexpr int kLookups = 1000000;
// The storage name Prepare writes under. Measure never names it, so the final check that every
// lookup was found is what shows the service read this store.
constexpr const char* kStorageId = "bench_app_10001__bench-user_release__0";

// Wall and CPU time: on a shared machine the CPU figure is the steadier one.
struct Span {
  // Both clocks are read when the object is built, so declaring a const Span starts the timing.
  Clock::time_point wall = Clock::now();
  double cpu = CpuMillis();

  // CLOCK_PROCESS_CPUTIME_ID counts the CPU time of all threads in the process, including any the
  // service runs during Init.
  static double CpuMillis() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // tv_sec 2 and tv_nsec 500000000 give 2500 ms.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  }
  double WallMillis() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - wall).count();
  }
  double CpuMillisSince() const { return CpuMillis() - cpu; }
};

// The second field of /proc/self/statm is the resident page count, so 3000 pages of 4096 bytes
// give 12,288,000. The result is 0 when the file cannot be opened or parsed.
long ResidentBytes() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * sysconf(_SC_PAGESIZE);
}

// Entries, the lookup keys and the first query all use this form, for example "key-42", so the
// lookups hit.
std::string Key(int i) {
  return "key-" + std::to_string(i);
}

// The entries as the client persists them, identical in parent and child.
std::vector<zendra::Config> Entries() {
  std::vector<zendra::Config> entries;
  entries.reserve(kEntries);
  Json::StreamWriterBuilder writer;
  // Empty indentation makes writeString emit compact single-line JSON for each value document.
  writer["indentation"] = "";
  for (int i = 0; i < kEntries; ++i) {
    Json::Value document(Json::objectValue);
    document["config_value_type"] = 1;
    std::string value = "v" + std::to_string(i) + "-";
    value.resize(kValueBytes, 'x');
    document["config_value"] = value;
    document["switch_state"] = 1;
    zendra::Config config;
    config.key = Key(i);
    config.value = Json::writeString(writer, document);
    config.op = zendra::Config::kOpUpdate;
    config.debug_info = "bench";
    // Entry 7 gets "1007".
    config.report.hit_sub_task_id = std::to_string(1000 + i);
    entries.push_back(std::move(config));
  }
  return entries;
}

zendra::ZendraConfig BenchConfig() {
  zendra::ZendraConfig config;
  config.app_id = "bench_app";
  config.app_key = "bench-secret";
  config.user_id = "bench-user";
  return config;
}

// Every entry is stored under its own key, plus one context string. sync runs before main starts
// the child, which opens the same directory.
int Prepare(const std::string& dir) {
  auto factory = ZDTavoFactoryImpl::sharedInstance();
  factory->initializeKVStorage(dir);
  auto storage = factory->createKVStorageWithName(kStorageId);
  // With no storage, main skips the child and exits with 1.
  if (!storage) return 1;
  for (const auto& entry : Entries()) storage->setObject(entry, entry.key);
  storage->setString("kZendraRequestContext", "bench-context");
  storage->sync();
  return 0;
}

int Measure(const std::string& dir) {
  // Warm the allocator and the library's statics outside the timing.
  std::vector<zendra::Config> entries = Entries();
  // Each entry is encoded as stored, so the jsoncpp baseline parses the same texts. The Config
  // objects are destroyed before the resident baseline is read.
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const auto& entry : entries) texts.push_back(zendra::EncodeStoredConfig(entry));
  entries.clear();

  // A production log level: queries log at info level, which is filtered.
  auto log = std::make_shared<zendra::LogImpl>();
  log->SetLogLevel(zendra::kLogWarn);
  zendra::DependencyInjector injector;
  injector.log = log;
  auto service = std::make_shared<zendra::ZendraService>();

  // Resident memory is read just before Init and just after the first query. The difference
  // divided by kEntries is the per-entry figure: 12,000,000 bytes of growth gives 1200.
  const long resident_before = ResidentBytes();
  const Span init;
  if (!service->Init(dir, BenchConfig(), injector)) return 1;
  // The timed span covers Init plus the lookup of Key(0). A miss returns 1 and nothing is printed.
  if (!service->SyncGetZendraDataByKey(Key(0))) return 1;
  const double init_ms = init.WallMillis();
  const double init_cpu_ms = init.CpuMillisSince();
  const long resident_after = ResidentBytes();

  // Bare jsoncpp: the stored line and the value document inside it.
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const Span parse;
  size_t parsed = 0;
  // Each text is parsed twice: first the stored line, then the JSON string in its "value" field.
  // parsed counts only texts where both parses succeed, and it must equal texts.size() at the end.
  for (const auto& text : texts) {
    Json::Value line;
    Json::Value document;
    if (!reader->parse(text.data(), text.data() + text.size(), &line, nullptr)) continue;
    const std::string value = line["value"].asString();
    if (reader->parse(value.data(), value.data() + value.size(), &document, nullptr)) ++parsed;
  }
  const double parse_ms = parse.WallMillis();
  const double parse_cpu_ms = parse.CpuMillisSince();

  // The same parse keeping every result, as any cache has to: shows how much
  // of the gap is the cost of holding 10,000 values at all.
  double retained_cpu_ms = 0;
  {
    // These vectors live only inside this block, so the retained results are freed before the
    // lookup timing starts.
    std::vector<Json::Value> lines;
    std::vector<Json::Value> documents;
    lines.reserve(texts.size());
    documents.reserve(texts.size());
    const Span retained;
    for (const auto& text : texts) {
      Json::Value line;
      Json::Value document;
      reader->parse(text.data(), text.data() + text.size(), &line, nullptr);
      const std::string value = line["value"].asString();
      reader->parse(value.data(), value.data() + value.size(), &document, nullptr);
      lines.push_back(std::move(line));
      documents.push_back(std::move(document));
    }
    retained_cpu_ms = retained.CpuMillisSince();
  }

  // Keys are built ahead so the timed loop does not pay for string building.
  std::vector<std::string> keys;
  keys.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) keys.push_back(Key(i));
  const Span lookup;
  size_t found = 0;
  for (int i = 0; i < kLookups; ++i)
    found += service->SyncGetZendraDataByKey(keys[i % kEntries]) ? 1 : 0;
  // 150 ms of CPU for 1,000,000 calls gives 150 ns per call.
  const double lookup_ns = lookup.CpuMillisSince() * 1e6 / kLookups;

  // The baseline map is filled from the service's own data, so both loops fetch the same values.
  std::map<std::string, std::string> plain;
  for (const auto& [key, data] : service->SyncGetZendraAllDataMap())
    plain[key] = data->config_value;
  const Span map;
  size_t bytes = 0;
  for (int i = 0; i < kLookups; ++i) {
    auto it = plain.find(keys[i % kEntries]);
    if (it != plain.end()) {
      // The copy and its byte count keep each lookup's result in use; bytes must be nonzero at the
      // end.
      std::string copy = it->second;
      bytes += copy.size();
    }
  }
  const double map_ns = map.CpuMillisSince() * 1e6 / kLookups;
  service->Destroy();

  // Any mismatch prints the counts and returns 1 without printing figures.
  if (parsed != texts.size() || found != static_cast<size_t>(kLookups) || bytes == 0) {
    std::fprintf(stderr, "inconsistent run: parsed %zu, found %zu\n", parsed, found);
    return 1;
  }
  std::printf("Init with %d persisted entries until the first query: %.1f ms CPU (%.1f ms wall)\n",
              kEntries, init_cpu_ms, init_ms);
  // The ratio is Init CPU over parse CPU: 30 ms against 20 ms gives 1.50x.
  std::printf(
      "  jsoncpp parse of the same stored texts: %.1f ms CPU (%.1f ms wall), ratio %.2fx CPU "
      "(goal <= 1.5x)\n",
      parse_cpu_ms, parse_ms, init_cpu_ms / parse_cpu_ms);
  std::printf("  the same parse keeping every result: %.1f ms CPU, ratio %.2fx\n", retained_cpu_ms,
              init_cpu_ms / retained_cpu_ms);
  std::printf("SyncGetZendraDataByKey on %d cached entries: %.0f ns/call (CPU)\n", kEntries,
              lookup_ns);
  std::printf("  std::map lookup plus value copy: %.0f ns/call, ratio %.2fx (goal <= 5x)\n", map_ns,
              lookup_ns / map_ns);
  std::printf("Resident bytes per cached entry (%d entries, %d-byte values): %.0f\n", kEntries,
              kValueBytes, static_cast<double>(resident_after - resident_before) / kEntries);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With "--measure <dir>" this is the child. Otherwise this run creates a temporary store and
  // starts itself again through the shell.
  if (argc == 3 && std::string(argv[1]) == "--measure") return Measure(argv[2]);

  char pattern[] = "/tmp/zendra_client_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  int status = Prepare(dir);
  if (status == 0) {
    // The program path and the directory are wrapped in single quotes for the shell.
    const std::string command = "'" + std::string(argv[0]) + "' --measure '" + dir + "'";
    // std::system returns nonzero when the child returned 1 or the shell could not run it.
    status = std::system(command.c_str());
  }
  std::error_code ignored;
  // The error_code overload keeps a failed cleanup from throwing or changing the exit status.
  std::filesystem::remove_all(dir, ignored);
  return status == 0 ? 0 : 1;
}
