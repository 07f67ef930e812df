// Store benchmark: the store (single- and multi-process mode) against LMDB,
// SQLite and LevelDB, same keys and values, one run on one machine.
//   tavo_store_bench [--keys N] [--dir DIR] [--wall]
//                    [--only tavo-1p|tavo-mp|lmdb|sqlite|leveldb]
// Files go to a fresh folder under DIR (default /dev/shm), removed at the end.
#include <fcntl.h>
#include <leveldb/db.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tavo/core/tavo.h"

namespace fs = std::filesystem;

namespace {

// The process's own CPU time (user and system) by default: on a machine
// shared with other work, wall time mostly measures how long the scheduler
// left the process waiting. --wall measures wall time instead (for files on
// a disk, whose flushes wait without using the CPU).
bool g_wallClock = false;

// Returns a reading in nanoseconds from whichever clock g_wallClock selects; main sets the flag
// while parsing arguments, before the first reading, so every reading in a run comes from one
// clock.
struct Clock {
  using time_point = double;  // ns
  static time_point now() {
    if (g_wallClock) {
      return std::chrono::duration<double, std::nano>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    }
    struct timespec ts = {};
    // CLOCK_PROCESS_CPUTIME_ID counts the CPU time of every thread in the process, so work done on
    // helper threads is counted too.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // Seconds and nanoseconds folded into one double, e.g. 2 s and 500 ns give 2000000500.
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
  }
};

// Replaced by --keys; sets the size of g_keyList and g_readOrder and the hash table in
// bareOpenPassMs, and every per-op figure is divided by it.
size_t g_keys = 100000;
// Rounds per engine; each Row keeps the lowest figure seen across them.
constexpr int kRepeats = 3;
// The overwrite workload indexes g_keyList up to this count, so it needs at least 1000 keys.
constexpr int kOverwriteKeys = 1000;
// 1000 keys times 100 rounds is 100000 puts per overwrite measurement.
constexpr int kOverwriteRounds = 100;

// Keys are "k" plus nine zero-padded digits, e.g. 42 gives "k000000042"; an index of a billion or
// more would give a longer key.
std::vector<std::string> g_keyList;  // 10-byte keys
// Indices are drawn with replacement from a fixed seed, so some keys are read more than once, and
// every engine and every run reads the same sequence.
std::vector<size_t> g_readOrder;     // random point reads
std::string g_value32(32, 's');
// The mkdtemp folder that holds every engine's files and the lock file; it is removed whole at the
// end.
fs::path g_root;
// Bumped by fresh() on each call, so no two stores in a run share a name.
int g_counter = 0;

double nsSince(Clock::time_point start) {
  return Clock::now() - start;
}

// Blocks in use, not the apparent length: LMDB's file is a sparse 1 GiB.
uint64_t allocated(const fs::path& path) {
  struct stat info = {};
  // A file that cannot be stat'ed counts as zero bytes.
  if (::stat(path.c_str(), &info) != 0) return 0;
  // st_blocks counts 512-byte units, so 8 blocks give 4096 bytes.
  return static_cast<uint64_t>(info.st_blocks) * 512;
}

// Sums allocated blocks of one file or of every regular file below a directory; a missing path
// counts as zero, so optional sidecar files can be passed in freely.
uint64_t du(const fs::path& path) {
  if (!fs::exists(path)) return 0;
  if (fs::is_regular_file(path)) return allocated(path);
  uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_regular_file()) total += allocated(entry.path());
  }
  return total;
}

std::string fresh(const std::string& name) {
  // E.g. "t1p_int" with the counter at 0 gives "t1p_int0"; each workload in each round gets its
  // own name, so no round reads data left by another.
  return name + std::to_string(g_counter++);
}

// One engine behind the same five workloads.
class Engine {
 public:
  virtual ~Engine() = default;
  // measureRound calls open, the workloads, close, then reopen; reopen is not part of this
  // interface and is found on the concrete type, since measureRound is a template over it.
  virtual void open(const std::string& name) = 0;
  virtual void putInt(const std::string& key, int32_t value) = 0;
  virtual void putString(const std::string& key, const std::string& value) = 0;
  virtual int32_t getInt(const std::string& key) = 0;
  virtual void close() = 0;
  virtual uint64_t diskSize() = 0;
};

class TavoEngine : public Engine {
 public:
  explicit TavoEngine(int mode) : mode_(mode) {}
  // The name is kept for reopen and diskSize.
  void open(const std::string& name) override {
    name_ = name;
    // The mode given to the constructor is passed through unchanged, so one class serves both the
    // single- and multi-process contenders.
    tavo_ = Tavo::sharedTavoWithID(name, mode_);
  }
  // The store's setters take the value first and the key second, the reverse of this interface.
  void putInt(const std::string& key, int32_t value) override { tavo_->setInt32(value, key); }
  void putString(const std::string& key, const std::string& value) override {
    tavo_->setString(value, key);
  }
  int32_t getInt(const std::string& key) override { return tavo_->getInt32(key); }
  // The last handle closes the store; a later open maps and loads it afresh.
  void close() override {
    tavo_->sync(TAVO_ASYNC);
    tavo_.reset();
  }
  // Fetched again by the saved name and mode; measureRound times this call together with one read.
  void reopen() { tavo_ = Tavo::sharedTavoWithID(name_, mode_); }
  const std::string& name() const { return name_; }
  Tavo* store() const { return tavo_.get(); }
  uint64_t diskSize() override {
    // Counts the data file and a companion ".crc" file next to it; either one missing counts as
    // zero.
    return du(Tavo::dataPathForID(name_)) + du(Tavo::dataPathForID(name_) + ".crc");
  }

 private:
  int mode_;
  std::string name_;
  std::shared_ptr<Tavo> tavo_;
};

class LmdbEngine : public Engine {
 public:
  void open(const std::string& name) override {
    path_ = g_root / name;
    // Each store is its own environment directory under g_root.
    fs::create_directories(path_);
    mdb_env_create(&env_);
    // Bounds how large this environment's database can grow.
    mdb_env_set_mapsize(env_, size_t{1} << 30);
    // These flags keep commits from waiting on the disk, matching the unsynced writes of the other
    // engines; a failed open ends the process.
    if (mdb_env_open(env_, path_.c_str(), MDB_NOSYNC | MDB_WRITEMAP | MDB_NOMETASYNC, 0644) != 0) {
      fprintf(stderr, "lmdb open failed\n");
      exit(1);
    }
    MDB_txn* txn = nullptr;
    // The unnamed main database is opened once in a committed write transaction, so dbi_ can be
    // used in every later transaction.
    mdb_txn_begin(env_, nullptr, 0, &txn);
    mdb_dbi_open(txn, nullptr, 0, &dbi_);
    mdb_txn_commit(txn);
  }
  // Every put is its own write transaction and commit, so LMDB's insert figures include a full
  // commit per key.
  void put(const std::string& key, const void* data, size_t size) {
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env_, nullptr, 0, &txn);
    MDB_val k{key.size(), const_cast<char*>(key.data())};
    MDB_val v{size, const_cast<void*>(data)};
    mdb_put(txn, dbi_, &k, &v, 0);
    mdb_txn_commit(txn);
  }
  void putInt(const std::string& key, int32_t value) override { put(key, &value, sizeof(value)); }
  void putString(const std::string& key, const std::string& value) override {
    put(key, value.data(), value.size());
  }
  // One read transaction serves all reads: LMDB's fastest path.
  int32_t getInt(const std::string& key) override {
    // Begun on the first read and kept until close; it sees the data as it stood when it began,
    // which holds everything here because every read follows the inserts, and close aborts it
    // before any reopen.
    if (readTxn_ == nullptr) mdb_txn_begin(env_, nullptr, MDB_RDONLY, &readTxn_);
    MDB_val k{key.size(), const_cast<char*>(key.data())};
    MDB_val v{0, nullptr};
    int32_t value = 0;
    // A missing key or a value that is not four bytes reads as 0.
    if (mdb_get(readTxn_, dbi_, &k, &v) == 0 && v.mv_size == sizeof(value)) {
      memcpy(&value, v.mv_data, sizeof(value));
    }
    return value;
  }
  void close() override {
    // The read transaction is aborted before the environment is closed.
    if (readTxn_ != nullptr) mdb_txn_abort(readTxn_);
    readTxn_ = nullptr;
    mdb_env_close(env_);
    env_ = nullptr;
  }
  // Reopens the same directory, since the name is taken back from path_.
  void reopen() { open(path_.filename().string()); }
  uint64_t diskSize() override { return du(path_); }

 private:
  fs::path path_;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* readTxn_ = nullptr;
};

class SqliteEngine : public Engine {
 public:
  void open(const std::string& name) override {
    // One database file per store, with WAL sidecar files next to it.
    path_ = g_root / (name + ".sqlite");
    sqlite3_open(path_.c_str(), &db_);
    // WAL journaling with synchronous off, so commits do not wait for the disk.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS kv(k BLOB PRIMARY KEY, v BLOB)", nullptr, nullptr,
                 nullptr);
    // Both statements are prepared once per open, reused for every operation and finalized in
    // close.
    sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO kv(k, v) VALUES(?, ?)", -1, &put_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT v FROM kv WHERE k = ?", -1, &get_, nullptr);
  }
  void put(const std::string& key, const void* data, size_t size) {
    // SQLITE_STATIC means SQLite does not copy the key or value, so both buffers must stay alive
    // until step and reset finish, which they do within this call.
    sqlite3_bind_blob(put_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_blob(put_, 2, data, static_cast<int>(size), SQLITE_STATIC);
    // Outside an explicit transaction each step commits on its own, one commit per key.
    sqlite3_step(put_);
    // Reset lets the same statement run again with new bindings.
    sqlite3_reset(put_);
  }
  void putInt(const std::string& key, int32_t value) override { put(key, &value, sizeof(value)); }
  void putString(const std::string& key, const std::string& value) override {
    put(key, value.data(), value.size());
  }
  int32_t getInt(const std::string& key) override {
    int32_t value = 0;
    sqlite3_bind_blob(get_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    // A missing row or a value that is not four bytes leaves the result at 0.
    if (sqlite3_step(get_) == SQLITE_ROW && sqlite3_column_bytes(get_, 0) == sizeof(value)) {
      memcpy(&value, sqlite3_column_blob(get_, 0), sizeof(value));
    }
    // Reset before returning so the next call can bind and step again.
    sqlite3_reset(get_);
    return value;
  }
  void close() override {
    // Both statements are finalized before the connection is closed.
    sqlite3_finalize(put_);
    sqlite3_finalize(get_);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  // stem drops ".sqlite", e.g. "sqlite_int5.sqlite" gives "sqlite_int5", so open rebuilds the same
  // path.
  void reopen() { open(path_.stem().string()); }
  uint64_t diskSize() override {
    // The -wal and -shm files are included, so pages still in the WAL count toward the size.
    return du(path_) + du(path_.string() + "-wal") + du(path_.string() + "-shm");
  }

 private:
  fs::path path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
};

class LevelDbEngine : public Engine {
 public:
  void open(const std::string& name) override {
    // Each store is its own directory under g_root.
    path_ = g_root / name;
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* db = nullptr;
    if (!leveldb::DB::Open(options, path_.string(), &db).ok()) {
      fprintf(stderr, "leveldb open failed\n");
      exit(1);
    }
    // The unique_ptr owns the database; close resets it, which deletes the DB object and closes
    // the database.
    db_.reset(db);
  }
  void putInt(const std::string& key, int32_t value) override {
    // The value is the integer's four raw bytes in host byte order, which getInt copies back.
    db_->Put(write_, key, leveldb::Slice(reinterpret_cast<const char*>(&value), sizeof(value)));
  }
  void putString(const std::string& key, const std::string& value) override {
    db_->Put(write_, key, value);
  }
  int32_t getInt(const std::string& key) override {
    std::string value;
    int32_t result = 0;
    // A missing key fails Get and reads as 0.
    if (db_->Get(leveldb::ReadOptions(), key, &value).ok() && value.size() == sizeof(result)) {
      memcpy(&result, value.data(), sizeof(result));
    }
    return result;
  }
  void close() override { db_.reset(); }
  void reopen() { open(path_.filename().string()); }
  uint64_t diskSize() override { return du(path_); }

 private:
  fs::path path_;
  std::unique_ptr<leveldb::DB> db_;
  leveldb::WriteOptions write_;  // sync = false
};

struct Row {
  // Per-op figures are in ns and reopenMs in ms; each keeps the lowest value across rounds.
  double insertInt = 0, insertString = 0, overwrite = 0, read = 0, reopenMs = 0;
  // Bytes from the int store after reopen; assigned each round, not minimised, so it holds the
  // last round's figure.
  uint64_t size = 0;
  double indexBytesPerKey = 0;  // the store only
  double floorMs = 0;           // the store only: the reopen floor, same log
};

// What reopening cannot beat: one pass over the same log that maps it,
// checks its CRC, decodes each record and puts each key into a hash table
// sized for the known count, copying no value.
double bareOpenPassMs(const std::string& dataPath) {
  // The clock starts before open, so open, mmap and the CRC are all counted.
  const auto start = Clock::now();
  const int fd = ::open(dataPath.c_str(), O_RDONLY);
  struct stat info = {};
  ::fstat(fd, &info);
  const size_t fileSize = static_cast<size_t>(info.st_size);
  auto* file = static_cast<const uint8_t*>(mmap(nullptr, fileSize, PROT_READ, MAP_SHARED, fd, 0));
  uint32_t logSize = 0;
  // The first four bytes hold the log's length in host order; the log and its CRC start right
  // after them.
  memcpy(&logSize, file, 4);
  const uint8_t* log = file + 4;
  // volatile keeps the CRC from being dropped although its result is never used.
  volatile uLong crc = crc32(0, log, logSize);
  (void)crc;
  size_t slots = 16;
  while (slots < g_keys * 2) slots *= 2;
  // Zero marks an empty slot, which is why record offsets are stored plus one.
  std::vector<uint32_t> table(slots, 0);
  // Decodes a base-128 varint, seven bits per byte, low group first, continuing while the high bit
  // is set, at most five bytes; e.g. 0x96 0x01 gives 0x16 | 1 << 7 = 150; *at moves past the bytes
  // read.
  auto varint = [log](size_t* at) {
    uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const uint8_t byte = log[(*at)++];
      value |= static_cast<uint32_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) break;
    }
    return value;
  };
  size_t at = 0;
  // The log opens with one varint before its first record; its value is skipped.
  varint(&at);  // size placeholder
  // Each record is a varint key length, the key bytes, a varint value length and the value bytes,
  // which are skipped without copying.
  while (at < logSize) {
    const size_t record = at;
    const uint32_t keyLength = varint(&at);
    const std::string_view key(reinterpret_cast<const char*>(log + at), keyLength);
    at += keyLength;
    // Since C++17 the right operand of += is evaluated first, so at has already moved past the
    // length varint when the length is added.
    at += varint(&at);
    // Linear probing without comparing keys, so each record takes its own slot, repeated keys
    // included.
    size_t i = std::hash<std::string_view>()(key) & (slots - 1);
    while (table[i] != 0) i = (i + 1) & (slots - 1);
    table[i] = static_cast<uint32_t>(record + 1);
  }
  // The clock stops before munmap and close, which are not counted.
  const double ms = nsSince(start) / 1e6;
  munmap(const_cast<uint8_t*>(file), fileSize);
  ::close(fd);
  return ms;
}

// One round of every workload, each on a fresh store, kept where it beats
// the best so far.
template <typename E, typename Factory>
void measureRound(const char* label, Factory make, Row* bestRow) {
  Row& best = *bestRow;
  // The read results are summed into a volatile so the reads cannot be optimised away.
  volatile int64_t sink = 0;
  // A new engine from make for each workload, so each one starts on an empty store.
  std::unique_ptr<E> e = make();
  e->open(fresh(std::string(label) + "_int"));
  auto start = Clock::now();
  for (size_t i = 0; i < g_keys; i++) e->putInt(g_keyList[i], static_cast<int32_t>(i));
  // Total time over key count, e.g. 5 ms for 100000 keys is 50 ns per insert.
  best.insertInt = std::min(best.insertInt, nsSince(start) / g_keys);

  start = Clock::now();
  // Reads run on the store just filled, still open, in the random order shared by all engines.
  for (size_t i : g_readOrder) sink = sink + e->getInt(g_keyList[i]);
  best.read = std::min(best.read, nsSince(start) / g_keys);

  e->close();
  start = Clock::now();
  e->reopen();
  // The reopen time covers the reopen and one read of the middle key, so any loading the engine
  // defers to first access is counted too.
  sink = sink + e->getInt(g_keyList[g_keys / 2]);
  best.reopenMs = std::min(best.reopenMs, nsSince(start) / 1e6);
  best.size = e->diskSize();
  // if constexpr compiles this branch only for TavoEngine; the other engines have no store() or
  // name().
  if constexpr (std::is_same_v<E, TavoEngine>) {
    const TavoStat stat = e->store()->stat();
    best.indexBytesPerKey = static_cast<double>(stat.indexBytes) / stat.keyCount;
    // Measured while the reopened store is still open, so that both build
    // their tables in fresh memory.
    best.floorMs = std::min(best.floorMs == 0 ? 1e300 : best.floorMs,
                            bareOpenPassMs(Tavo::dataPathForID(e->name())));
  }
  e->close();

  std::unique_ptr<E> s = make();
  s->open(fresh(std::string(label) + "_str"));
  start = Clock::now();
  // Keys are written in order, each with the same 32-byte value.
  for (size_t i = 0; i < g_keys; i++) s->putString(g_keyList[i], g_value32);
  best.insertString = std::min(best.insertString, nsSince(start) / g_keys);
  s->close();

  std::unique_ptr<E> o = make();
  o->open(fresh(std::string(label) + "_over"));
  start = Clock::now();
  for (int round = 0; round < kOverwriteRounds; round++) {
    // Each round writes its round number to the first 1000 keys, so every key is overwritten 99
    // times.
    for (int k = 0; k < kOverwriteKeys; k++) o->putInt(g_keyList[k], round);
  }
  best.overwrite = std::min(best.overwrite, nsSince(start) / (kOverwriteKeys * kOverwriteRounds));
  o->close();
}

// The machine's memory latency at this moment: a chain of dependent loads in
// random order over 8 MiB, about what the read workload touches. The store's
// read is a few such loads while LMDB's is mostly instructions, so a run in
// which other guests crowd the caches moves the read ratio; this figure,
// taken in every round, shows when that happened.
double randomLoadNs() {
  // 8 MiB of 4-byte words is 2097152 entries.
  constexpr size_t kWords = (size_t{8} << 20) / sizeof(uint32_t);
  constexpr size_t kSteps = 1000000;
  std::vector<uint32_t> next(kWords);
  std::vector<uint32_t> order(kWords);
  for (size_t i = 0; i < kWords; i++) order[i] = static_cast<uint32_t>(i);
  // A fixed seed gives the same chain on every call, so rounds differ only in machine state.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  // Links the shuffled order into one cycle through every word, e.g. order 3,0,2,1 gives
  // next[3]=0, next[0]=2, next[2]=1, next[1]=3; each load's address depends on the previous load.
  for (size_t i = 0; i < kWords; i++) next[order[i]] = order[(i + 1) % kWords];
  uint32_t at = order[0];
  const auto start = Clock::now();
  // A million steps is under the 2097152 entries, so no word is visited twice in one measurement.
  for (size_t i = 0; i < kSteps; i++) at = next[at];
  const double ns = nsSince(start) / kSteps;
  volatile uint32_t sink = at;
  (void)sink;
  return ns;
}

double trivialSyscallNs() {
  constexpr int kCalls = 1000000;
  auto start = Clock::now();
  // Enters the kernel directly through syscall(), giving the cost of a call that does almost no
  // work.
  for (int i = 0; i < kCalls; i++) syscall(SYS_getppid);
  return nsSince(start) / kCalls;
}

// What multi-process mode adds per operation: one lock and one unlock.
double lockPairNs() {
  const std::string path = (g_root / "lockpair").string();
  // The lock file sits in g_root and is removed with it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  struct flock lock = {};
  lock.l_whence = SEEK_SET;
  // l_start is zero from the initializer, so this locks the single byte at offset 0.
  lock.l_len = 1;
  constexpr int kPairs = 200000;
  auto start = Clock::now();
  for (int i = 0; i < kPairs; i++) {
    lock.l_type = F_RDLCK;
    // Open-file-description locks (Linux-specific); with no other holder the read lock is always
    // granted at once.
    fcntl(fd, F_OFD_SETLKW, &lock);
    lock.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &lock);
  }
  double ns = nsSince(start) / kPairs;
  ::close(fd);
  return ns;
}

void printRatio(double tavo, double anchor) {
  // A ratio below 1 means the store took less than the other engine.
  printf(" %8.3f", tavo / anchor);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::string only;  // profiling aid: run just one engine
  // Arguments are scanned in order; a flag that needs a value is ignored when it comes last, and
  // unknown arguments are ignored.
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    if (strcmp(argv[i], "--keys") == 0 && i + 1 < argc) g_keys = strtoul(argv[++i], nullptr, 10);
    if (strcmp(argv[i], "--dir") == 0 && i + 1 < argc) dir = argv[++i];
    if (strcmp(argv[i], "--wall") == 0) g_wallClock = true;
  }
  static const char* const kEngines[] = {"tavo-1p", "tavo-mp", "lmdb", "sqlite", "leveldb"};
  // An unknown --only name exits with status 2 before any folder is created.
  if (!only.empty() &&
      std::find(std::begin(kEngines), std::end(kEngines), only) == std::end(kEngines)) {
    fprintf(stderr, "--only takes tavo-1p, tavo-mp, lmdb, sqlite or leveldb\n");
    return 2;
  }
  if (dir.empty()) {
    // The anchors run with their syncs off while the store flushes the file
    // whenever it grows or compacts; on memory-backed files every engine is
    // measured without the disk.
    dir = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  }
  // Always a fresh folder of our own: it is removed whole at the end.
  std::string pattern = dir + "/tavo-bench-XXXXXX";
  std::error_code made;
  // DIR is created first with errors ignored; mkdtemp then writes the random suffix into pattern
  // in place.
  fs::create_directories(dir, made);
  if (mkdtemp(&pattern[0]) == nullptr) {
    perror(("cannot create a folder under " + dir).c_str());
    return 1;
  }
  dir = pattern;
  g_root = dir;
  // The store's root is a path inside the fresh folder, so remove_all at the end takes it too.
  Tavo::initializeTavo((g_root / "tavo").string(), TavoLogNone, nullptr);

  for (size_t i = 0; i < g_keys; i++) {
    char key[32];
    snprintf(key, sizeof(key), "k%09zu", i);  // 10 bytes
    g_keyList.emplace_back(key);
  }
  g_readOrder.resize(g_keys);
  std::mt19937_64 random(42);
  // Seed 42 and modulo g_keys keep every index in range and the same across runs.
  for (auto& index : g_readOrder) index = random() % g_keys;

  printf("store benchmark: %zu keys of 10 bytes, best of %d runs, %s time, files under %s\n",
         g_keys, kRepeats, g_wallClock ? "wall" : "CPU", g_root.c_str());
  fflush(stdout);
  // The engines take turns, round by round: each one's best of kRepeats then
  // comes from the same stretch of time as the others', so a burst of load
  // from elsewhere on the machine does not land on one engine's rounds alone.
  struct Contender {
    const char* name;
    std::function<void(Row*)> round;
    Row best;
  };
  // Huge figures, so the first round's std::min always takes its values; size, indexBytesPerKey
  // and floorMs start at 0.
  const Row unmeasured{1e300, 1e300, 1e300, 1e300, 1e300, 0};
  // The order here is relied on below, where rows are read by position 0 to 4.
  std::vector<Contender> contenders = {
      {"tavo-1p",
       [](Row* row) {
         measureRound<TavoEngine>(
             "t1p", [] { return std::make_unique<TavoEngine>(TAVO_SINGLE_PROCESS); }, row);
       },
       unmeasured},
      {"tavo-mp",
       [](Row* row) {
         measureRound<TavoEngine>(
             "tmp", [] { return std::make_unique<TavoEngine>(TAVO_MULTI_PROCESS); }, row);
       },
       unmeasured},
      {"lmdb",
       [](Row* row) {
         measureRound<LmdbEngine>(
             "lmdb", [] { return std::make_unique<LmdbEngine>(); }, row);
       },
       unmeasured},
      {"sqlite",
       [](Row* row) {
         measureRound<SqliteEngine>(
             "sqlite", [] { return std::make_unique<SqliteEngine>(); }, row);
       },
       unmeasured},
      {"leveldb",
       [](Row* row) {
         measureRound<LevelDbEngine>(
             "leveldb", [] { return std::make_unique<LevelDbEngine>(); }, row);
       },
       unmeasured},
  };
  // With --only a single contender remains; that path returns before the rows are read by
  // position.
  if (!only.empty()) {
    contenders.erase(std::remove_if(contenders.begin(), contenders.end(),
                                    [&only](const Contender& c) { return c.name != only; }),
                     contenders.end());
  }
  double loadBest = 1e300;
  double loadWorst = 0;
  // Each repeat runs every engine once, then takes one memory-latency reading, keeping the best
  // and worst.
  for (int r = 0; r < kRepeats; r++) {
    for (Contender& c : contenders) c.round(&c.best);
    const double loadNs = randomLoadNs();
    loadBest = std::min(loadBest, loadNs);
    loadWorst = std::max(loadWorst, loadNs);
  }
  if (!only.empty()) {
    const Row& row = contenders.front().best;
    printf(
        "%s: insert %.1f, string %.1f, overwrite %.1f, read %.1f ns/op, reopen %.2f ms, %llu "
        "bytes\n",
        only.c_str(), row.insertInt, row.insertString, row.overwrite, row.read, row.reopenMs,
        static_cast<unsigned long long>(row.size));
    std::error_code ignored;
    fs::remove_all(g_root, ignored);
    return 0;
  }
  // Positions match the contender order above, which only the full run reaches.
  const Row& single = contenders[0].best;
  const Row& multi = contenders[1].best;
  const Row& lmdb = contenders[2].best;
  const Row& sqlite = contenders[3].best;
  const Row& level = contenders[4].best;
  // Taken after all rounds, in the same run as the figures they are printed beside.
  const double syscallNs = trivialSyscallNs();
  const double lockNs = lockPairNs();

  struct Line {
    const char* name;
    // A pointer to a Row member, so one loop prints any per-op field for all five engines.
    double Row::*field;
    const char* unit;
  };
  const Line lines[] = {
      {"insert int32", &Row::insertInt, "ns/op"},
      {"insert 32-byte string", &Row::insertString, "ns/op"},
      {"overwrite 1000x100", &Row::overwrite, "ns/op"},
      {"random point read", &Row::read, "ns/op"},
      {"reopen + first read", &Row::reopenMs, "ms"},
  };
  printf("\n%-22s %6s %10s %10s %10s %10s %10s | %8s %8s %8s | %8s %8s %8s\n", "workload", "unit",
         "tavo-1p", "tavo-mp", "lmdb", "sqlite", "leveldb", "1p/lmdb", "1p/sqlt", "1p/ldb",
         "mp/lmdb", "mp/sqlt", "mp/ldb");
  for (const Line& l : lines) {
    printf("%-22s %6s %10.1f %10.1f %10.1f %10.1f %10.1f |", l.name, l.unit, single.*l.field,
           multi.*l.field, lmdb.*l.field, sqlite.*l.field, level.*l.field);
    printRatio(single.*l.field, lmdb.*l.field);
    printRatio(single.*l.field, sqlite.*l.field);
    printRatio(single.*l.field, level.*l.field);
    printf(" |");
    printRatio(multi.*l.field, lmdb.*l.field);
    printRatio(multi.*l.field, sqlite.*l.field);
    printRatio(multi.*l.field, level.*l.field);
    printf("\n");
  }
  // Bytes divided by 1024 give KiB.
  printf("%-22s %6s %10.0f %10.0f %10.0f %10.0f %10.0f\n", "size on disk (int32)", "KiB",
         single.size / 1024.0, multi.size / 1024.0, lmdb.size / 1024.0, sqlite.size / 1024.0,
         level.size / 1024.0);

  // Differences between the best single- and multi-process figures; noise can make them negative.
  printf("\nmulti-process extra per op: insert %.1f ns, overwrite %.1f ns, read %.1f ns\n",
         multi.insertInt - single.insertInt, multi.overwrite - single.overwrite,
         multi.read - single.read);
  printf(
      "same run: trivial system call (getppid) %.1f ns; two = %.1f ns; "
      "one lock+unlock pair on a file %.1f ns\n",
      syscallNs, 2 * syscallNs, lockNs);
  printf("memory latency (dependent random loads over 8 MiB), best / worst round: %.1f / %.1f ns\n",
         loadBest, loadWorst);

  // The floor comes from the single-process store only.
  const double floorMs = single.floorMs;
  printf("reopen floor (map, CRC, decode, hash every key; same log): %.2f ms\n", floorMs);
  printf("index memory per key: %.1f bytes (single-process), %.1f (multi-process)\n",
         single.indexBytesPerKey, multi.indexBytesPerKey);

  // A goal is met when the ratio is at most the limit, e.g. a read of 30 ns against LMDB's 120 ns
  // gives 0.25, within 0.3.
  auto goal = [](const char* what, double ratio, double limit) {
    printf("goal %-44s %8.3f <= %.2f  %s\n", what, ratio, limit,
           ratio <= limit ? "met" : "NOT met");
  };
  printf("\n");
  goal("random read vs LMDB (single-process)", single.read / lmdb.read, 0.3);
  goal("insert int32 vs LMDB (single-process)", single.insertInt / lmdb.insertInt, 0.5);
  goal("insert 32-byte string vs LMDB (single-process)", single.insertString / lmdb.insertString,
       0.6);
  goal("overwrite vs LMDB (single-process)", single.overwrite / lmdb.overwrite, 0.35);
  goal("multi-process read vs single-process read", multi.read / single.read, 1.5);
  goal("multi-process insert vs single-process insert", multi.insertInt / single.insertInt, 2.0);
  goal("reopen vs the floor above (single-process)", single.reopenMs / floorMs, 1.5);
  // The larger of the two modes' figures is held to 48 bytes.
  printf("goal %-44s %8.1f <= 48 bytes  %s\n", "index memory per key",
         std::max(single.indexBytesPerKey, multi.indexBytesPerKey),
         std::max(single.indexBytesPerKey, multi.indexBytesPerKey) <= 48 ? "met" : "NOT met");

  std::error_code ignored;
  // The whole fresh folder is removed; errors are ignored.
  fs::remove_all(g_root, ignored);
  return 0;
}
