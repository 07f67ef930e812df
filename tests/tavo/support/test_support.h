// Temporary folders, file bytes, child processes and a log recorder for the
// store's tests.
#ifndef TESTS_TAVO_SUPPORT_TEST_SUPPORT_H_
#define TESTS_TAVO_SUPPORT_TEST_SUPPORT_H_

#include <csignal>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavo/core/tavo.h"

namespace tavo_test {

using Bytes = std::vector<uint8_t>;

// A fresh folder removed with everything in it at the end of the scope, under
// `base` (default: the system's temporary folder).
class TempDir {
 public:
  explicit TempDir(const std::string& base = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Bytes readBytes(const std::string& path);
void writeBytes(const std::string& path, const Bytes& bytes);
Bytes hex(const std::string& text);  // "01 6b 04" -> bytes
uint32_t crc(const Bytes& bytes, size_t offset, size_t size);
uint32_t le32(const Bytes& bytes, size_t offset);
void putLE32(Bytes* bytes, size_t offset, uint32_t value);

// Store IDs must be unique per test process: stores live until it ends.
std::string uniqueID(const std::string& prefix);
int64_t currentProcessId();
// Whether this process holds the file open (a descriptor, a handle or a
// mapping of it).
bool isOpenHere(const std::string& path);

#if !defined(SIGKILL)
// Windows has no signals: Child::kill(SIGKILL) ends the process at once
// (TerminateProcess) with the exit status a killed POSIX process shows.
#define SIGKILL 9
#endif

// Collects the store log lines handed to its handler, as "operation: message".
class LogRecorder {
 public:
  TavoLogHandler handler();
  bool contains(const std::string& text) const;
  size_t count(const std::string& text) const;
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Meta record fields at their offsets.
struct MetaView {
  uint32_t crcDigest, version, sequence, actualSize, lastActualSize, lastActualCRC;
  uint64_t flags;
};
MetaView readMeta(const std::string& metaPath);

// A data file and meta file written by hand: region bytes, sizes and digests.
struct HandMadeStore {
  Bytes region;               // placeholder and records
  uint32_t actualSize = 0;    // meta size; defaults to the region's length
  uint32_t oldStyleSize = 0;  // data file's own size word; defaults to actualSize
  uint32_t crcDigest = 0;     // defaults to the digest of the first actualSize bytes
  uint32_t version = 4;
  uint32_t sequence = 1;
  uint32_t lastActualSize = 4;
  uint32_t lastActualCRC = 0;  // defaults to the digest of the first lastActualSize bytes
  uint64_t flags = 0;
  bool keepCRC = false;  // use crcDigest as given
  bool keepLastActualCRC = false;
  void write(const std::string& dataPath) const;
};

// A record: key, value length, value bytes.
Bytes record(const std::string& key, const Bytes& value);

// A child process running an executable, with pipes to its stdin and stdout
// (which also receives its standard error with `mergeStderr`).
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, bool mergeStderr = false);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // False on end of output or when `timeoutMs` passes without a full line.
  bool readLine(std::string* line, int timeoutMs = 60000);
  void writeLine(const std::string& line);
  // Exit status (or 128 + signal); -1 if still running after `timeoutMs`.
  int wait(int timeoutMs = 120000);
  void kill(int signal);
  int64_t pid() const;

 private:
#if defined(_WIN32)
  void* process_ = nullptr;
  void* in_ = nullptr;
  void* out_ = nullptr;
#else
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
#endif
  std::string buffer_;
  int status_ = -1;
};

// Each test gets its own root folder and a recorded store log.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh store (unique ID) in this test's root.
  Tavo* open(const std::string& prefix, int mode = TAVO_MULTI_PROCESS);
  std::string dataPath(const std::string& id) const { return Tavo::dataPathForID(id); }
  std::string metaPath(const std::string& id) const { return Tavo::dataPathForID(id) + ".crc"; }

  TempDir dir_;
  LogRecorder log_;
};

// The helper executable the process tests start.
std::string helperPath();

}  // namespace tavo_test

#endif  // TESTS_TAVO_SUPPORT_TEST_SUPPORT_H_
