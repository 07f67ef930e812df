// Usage: corvax_bench [--quick] [--md5-mb N] [--zip-mb N] [--zip-files N] [--dl-mb N]
//                     [--dir PATH]
// Defaults: 256 MB digest, 200 MB archive of 2000 files, 256 MB download;
// --quick: 64 MB, 20 MB of 200 files, 64 MB, for a first look in seconds.
// Prints each goal with "met" or "not met": digest and unpack speed against
// md5sum and unzip, download speed against curl -o (ours digests the file
// while it arrives), flat memory, a cut transfer continued, a 503 retried.
#include <httplib.h>
#include <sys/resource.h>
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
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corvax/core/Util/corvax_file_impl.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/download/corvax_download_impl.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Divisor that turns byte counts into MiB for the printed archive and unpacked sizes; the digest
// and download rows already pass their MB counts straight in.
constexpr double kMiB = 1024.0 * 1024.0;

// Times one call of work on the steady clock, so the result is wall time and includes any waiting
// the work does.
double secondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs argv as a child process; returns its wall time and peak resident KiB.
bool runChild(const std::vector<std::string>& args, double* seconds, long* peakKiB) {
  // execvp needs a null-terminated array of mutable char pointers; pointing into the strings of
  // args works because args stays alive until this function returns, and the child gets its own
  // copy at fork.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The start time is taken before fork, so each measured tool time includes process creation and
  // exec as well as the tool's own work.
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  // If exec fails, the child leaves through _exit(127), which skips atexit handlers and the
  // flushing of stdio buffers copied from the parent; the non-zero status makes the caller see a
  // failure.
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 returns the child's own resource use, and on Linux ru_maxrss is in KiB, the unit printed
  // as peak resident. If fork or the wait fails, seconds and peakKiB are left as they were.
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) < 0) return false;
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (peakKiB != nullptr) *peakKiB = usage.ru_maxrss;
  // Only a normal exit with status 0 counts as success; on a signal or a non-zero exit, seconds is
  // still set but false is returned.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Text-like bytes: compressible, but not trivially.
void writeData(const std::string& path, size_t bytes, uint32_t seed) {
  // A fixed seed per call gives the same bytes on every run, so results from different runs
  // compare like with like.
  std::mt19937 rng(seed);
  static const char kWords[][8] = {"alpha ",  "beta ", "gamma ", "delta ",
                                   "omega\n", "zeta ", "kappa ", "sigma "};
  std::string block;
  block.reserve(1 << 20);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  size_t written = 0;
  while (written < bytes) {
    block.clear();
    // Each round adds one word and one random letter until the block holds at least 1 MiB, so a
    // block can end up to seven bytes past 1 MiB.
    while (block.size() < (1u << 20)) {
      block += kWords[rng() % 8];
      block.push_back(static_cast<char>('a' + rng() % 26));
    }
    // Only what is still owed is written from the last block, so the file is exactly bytes long;
    // for 1.5 MiB, the first write is one block of just over 1 MiB and the second writes the
    // remainder.
    const size_t n = std::min(block.size(), bytes - written);
    out.write(block.data(), static_cast<std::streamsize>(n));
    written += n;
  }
}

// Both rates divide the same MiB by each time, so the ratio is toolSec / oursSec; for 256 MiB in
// 0.5 s against 0.4 s, the rates are 512 and 640 MiB/s and the ratio is 0.80, which is "not met"
// for a goal of 0.9.
void printRow(const char* what, double mib, double oursSec, const char* tool, double toolSec,
              double goal) {
  const double ours = mib / oursSec;
  const double theirs = mib / toolSec;
  std::printf(
      "%-28s %9.1f MiB  ours %8.1f MiB/s  %-10s %8.1f MiB/s  ratio %5.2f (goal >= %.1f) %s\n", what,
      mib, ours, tool, theirs, ours / theirs, goal, ours / theirs >= goal ? "met" : "not met");
}

// The status the download completed with.
int32_t downloadOnce(CorvaxDownloadImpl& service, const std::string& url, const std::string& path) {
  // The callback sets status and done under the mutex, and the predicate wait returns at once if
  // the callback already ran before the wait began.
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  int32_t status = 0;
  service.downloadWithUrl(url, path, ZOLTDownloadPriorityDefault, nullptr,
                          [&](int32_t s, CorvaxErrorPtr) {
                            std::lock_guard<std::mutex> guard(mutex);
                            status = s;
                            done = true;
                            cv.notify_all();
                          });
  std::unique_lock<std::mutex> lock(mutex);
  cv.wait(lock, [&] { return done; });
  return status;
}

// Runs when the binary starts a copy of itself; exit code 0 only for status 200, which runChild
// then reports as true.
int downloadChild(const std::string& url, const std::string& path) {
  return downloadOnce(*CorvaxDownloadImpl::create(), url, path) == 200 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before any option parsing, so a copy started as a download child only downloads and
  // never removes or rebuilds the test tree.
  if (argc == 4 && std::strcmp(argv[1], "--download-child") == 0) {
    return downloadChild(argv[2], argv[3]);
  }
  size_t md5Mb = 256;
  size_t zipMb = 200;
  size_t zipFiles = 2000;
  size_t dlMb = 256;
  std::string root = (fs::temp_directory_path() / "corvax_bench").string();
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--quick") == 0) {
    md5Mb = 64;
    zipMb = 20;
    zipFiles = 200;
    dlMb = 64;
    first = 2;
  }
  // Options are read as key and value pairs: an unknown key is skipped, and a trailing key with no
  // value is ignored. --quick counts only as the first argument.
  for (int i = first; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--md5-mb") md5Mb = std::stoul(value);
    if (key == "--zip-mb") zipMb = std::stoul(value);
    if (key == "--zip-files") zipFiles = std::stoul(value);
    if (key == "--dl-mb") dlMb = std::stoul(value);
    if (key == "--dir") root = value;
  }
  // The whole root is removed first, so leftovers from an earlier run cannot change sizes or file
  // counts.
  fs::remove_all(root);
  fs::create_directories(root);
  // Path of the running binary, taken from /proc, used to start download children of itself.
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  // Digest.
  const std::string md5Path = root + "/digest.bin";
  // md5Mb << 20 turns the MB count into bytes; 256 gives 268435456.
  writeData(md5Path, md5Mb << 20, 1);
  double toolSec = 0;
  // This first md5sum run only warms the page cache, and its time is overwritten by the timed run
  // below, so both digests read a cached file.
  runChild({"sh", "-c", "md5sum " + md5Path + " > /dev/null"}, &toolSec, nullptr);  // warm
  std::string digest;
  // Our digest runs in-process, while the md5sum time also covers starting sh and md5sum.
  const double oursSec = secondsOf([&] { digest = CorvaxUtil::md5File(md5Path); });
  if (!runChild({"sh", "-c", "md5sum " + md5Path + " > /dev/null"}, &toolSec, nullptr)) {
    std::fprintf(stderr, "md5sum failed\n");
    return 1;
  }
  std::printf("Resource hub benchmark (%s)\n", root.c_str());
  printRow("md5File vs md5sum", static_cast<double>(md5Mb), oursSec, "md5sum", toolSec, 0.9);
  fs::remove(md5Path);

  // Unpacking.
  const std::string src = root + "/zipsrc";
  // Integer division floors the size of each file. For 20 MiB over 200 files, each file is 104857
  // bytes, so the unpacked total is perFile * zipFiles, a little under zipMb. The max keeps a zero
  // file count from dividing by zero.
  const size_t perFile = (zipMb << 20) / std::max<size_t>(zipFiles, 1);
  for (size_t i = 0; i < zipFiles; ++i) {
    // Files are spread over 40 subdirectories by i % 40, so the archive holds nested paths as well
    // as many entries.
    const std::string dir = src + "/d" + std::to_string(i % 40);
    fs::create_directories(dir);
    writeData(dir + "/f" + std::to_string(i) + ".txt", perFile, static_cast<uint32_t>(i + 7));
  }
  const std::string archive = root + "/bench.zip";
  double zipSec = 0;
  if (!runChild({"sh", "-c", "cd " + src + " && zip -q -r " + archive + " ."}, &zipSec, nullptr)) {
    std::fprintf(stderr, "zip failed\n");
    return 1;
  }
  // The source tree is deleted so that only the archive stays on disk during the timed unpacks.
  fs::remove_all(src);
  const double archiveMib = static_cast<double>(fs::file_size(archive)) / kMiB;
  const double unpackedMib = static_cast<double>(perFile * zipFiles) / kMiB;
  // An untimed unzip warms the cache for the archive, and its output is discarded.
  runChild({"unzip", "-q", "-o", archive, "-d", root + "/warm"}, &toolSec, nullptr);
  fs::remove_all(root + "/warm");
  const double unzipOurs = secondsOf([&] {
    // A failure is only printed; the time is still kept and the row below is still printed.
    auto error = CorvaxFileImpl().unzipFileAtPath(archive, root + "/ours", true, "");
    if (error) std::fprintf(stderr, "unpack failed: %s\n", error->message().c_str());
  });
  // The timed unzip writes into its own folder, so neither run finds the other's files already
  // there.
  runChild({"unzip", "-q", "-o", archive, "-d", root + "/tool"}, &toolSec, nullptr);
  std::printf("  archive %.1f MiB holding %zu files, %.1f MiB unpacked\n", archiveMib, zipFiles,
              unpackedMib);
  // Rates are measured against the unpacked size, not the archive size.
  printRow("unzipFileAtPath vs unzip -q", unpackedMib, unzipOurs, "unzip", toolSec, 0.8);
  fs::remove_all(root + "/ours");
  fs::remove_all(root + "/tool");
  fs::remove(archive);

  // Download, client in a child process so its peak memory is its own.
  const std::string served = root + "/served.bin";
  writeData(served, dlMb << 20, 3);
  httplib::Server server;
  // Serves the first `limit` bytes; ranges are applied by the HTTP library.
  // A cut transfer closes the connection half-way.
  std::atomic<uint64_t> bytesServed{0};
  // Each response opens its own stream over the served file, so simultaneous requests never share
  // a read position.
  auto serve = [&](size_t limit, bool cut, httplib::Response& res) {
    auto in = std::make_shared<std::ifstream>(served, std::ios::binary);
    res.set_content_provider(
        limit, "application/octet-stream",
        [in, limit, cut, &bytesServed](size_t offset, size_t length, httplib::DataSink& sink) {
          // For a cut response, the provider refuses once the requested offset reaches half the
          // limit; returning false makes the HTTP library end the response, so the client sees the
          // connection close mid-body.
          if (cut && offset >= limit / 2) return false;
          // At most 256 KiB is read per call whatever length is asked for; the library calls again
          // with a later offset for the rest.
          std::vector<char> buf(std::min<size_t>(length, 256 * 1024));
          in->seekg(static_cast<std::streamoff>(offset));
          in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
          sink.write(buf.data(), static_cast<size_t>(in->gcount()));
          // A running count of bytes handed to the library across all responses, used below to
          // tell how much the cut test sent in total.
          bytesServed += static_cast<uint64_t>(in->gcount());
          // A read of zero bytes ends the response, which happens if the file is shorter than the
          // limit asked for.
          return in->gcount() > 0;
        });
  };
  // Only the first /cut request and the first /busy request misbehave, and every later request to
  // either is served in full.
  std::atomic<int> cutRequests{0};
  std::atomic<int> busyRequests{0};
  server.Get(R"(/file/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    serve(std::stoul(req.matches[1]), false, res);
  });
  server.Get(R"(/cut/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    // Post-increment compares the old value, so only the request that sees 0 is cut.
    serve(std::stoul(req.matches[1]), cutRequests++ == 0, res);
  });
  server.Get(R"(/busy/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    // The first /busy request gets a 503 with no body.
    if (busyRequests++ == 0) {
      res.status = 503;
      return;
    }
    serve(std::stoul(req.matches[1]), false, res);
  });
  // Binds an ephemeral port on loopback, then listens on a thread; the loop below waits until the
  // server runs so the first client cannot connect too early.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto url = [&](size_t bytes) { return base + "/file/" + std::to_string(bytes); };
  const size_t full = dlMb << 20;
  double dlOurs = 0;
  double dlQuarter = 0;
  long peakFull = 0;
  long peakQuarter = 0;
  // The quarter-size download runs first as the baseline for peak memory; both children are this
  // same binary, so a gap between their peaks comes from download size alone.
  const bool okQuarter = runChild({self, "--download-child", url(full / 4), root + "/q.bin"},
                                  &dlQuarter, &peakQuarter);
  const bool okFull =
      runChild({self, "--download-child", url(full), root + "/o.bin"}, &dlOurs, &peakFull);
  double dlCurl = 0;
  long peakCurl = 0;
  const bool okCurl =
      runChild({"curl", "-s", "-o", root + "/c.bin", url(full)}, &dlCurl, &peakCurl);
  // A transfer cut half-way, and a server that first answers 503.
  auto service = CorvaxDownloadImpl::create();
  CorvaxDownloadImpl::RetryPolicy policy;
  policy.firstDelay = std::chrono::milliseconds(100);
  service->setRetryPolicy(policy);
  // Snapshot taken so that the difference after the cut test counts only that test's bytes,
  // including any resent part.
  const uint64_t servedBefore = bytesServed.load();
  const bool okCut =
      downloadOnce(*service, base + "/cut/" + std::to_string(full / 4), root + "/cut.bin") == 200;
  const uint64_t cutServed = bytesServed.load() - servedBefore;
  const bool okBusy =
      downloadOnce(*service, base + "/busy/" + std::to_string(1 << 20), root + "/busy.bin") == 200;
  // The server is stopped and joined before the failure check, so the listener thread is joined
  // even when the function returns 1.
  server.stop();
  listener.join();
  if (!okQuarter || !okFull || !okCurl) {
    std::fprintf(stderr, "download failed\n");
    return 1;
  }
  // The file's digest is taken while the bytes arrive: curl does less.
  printRow("download vs curl -o", static_cast<double>(dlMb), dlOurs, "curl", dlCurl, 0.9);
  std::printf("  peak resident: %ld KiB at %zu MiB, %ld KiB at %zu MiB (curl %ld KiB)\n",
              peakQuarter, dlMb / 4, peakFull, dlMb, peakCurl);
  char flat[64];
  std::snprintf(flat, sizeof(flat), "memory flat (%zu MiB peak within 2 MiB of %zu)", dlMb,
                dlMb / 4);
  // Flat means the full-size child's peak is within 2048 KiB of the quarter-size child's peak;
  // with --quick these are the 64 MiB and 16 MiB downloads.
  std::printf("%-44s %s\n", flat, peakFull <= peakQuarter + 2048 ? "met" : "not met");
  // The limit is the file size plus 1/64 of full. For full 256 MiB, the file is 64 MiB, the first
  // response stops near 32 MiB, and the allowance is 68 MiB: restarting from zero sends about 96
  // MiB and fails, while continuing from the cut sends about 64 MiB and passes.
  std::printf("%-44s %s (%.1f of %.1f MiB sent)\n", "a transfer cut half-way continues",
              okCut && cutServed <= full / 4 + full / 64 ? "met" : "not met",
              static_cast<double>(cutServed) / kMiB, static_cast<double>(full / 4) / kMiB);
  // The count includes the refused request, so a single retry shows as 2.
  std::printf("%-44s %s (%d requests)\n", "a 503 is retried, then the download succeeds",
              okBusy ? "met" : "not met", busyRequests.load());
  fs::remove_all(root);
  return 0;
}
