// A memory-mapped key-value store, safe across threads and processes.
//
// Each store is a pair of files under the root folder: an append-only log of
// records and a ".crc" meta file with the log's size, digest and sequence.
// A process has one store object per ID at a time; it is closed (files
// unmapped, descriptors released) when the last shared handle on it goes,
// unless tavoWithID handed out a raw pointer to it.
// No call throws: failures are logged and answered with false, empty or the
// caller's default.
#ifndef TAVO_CORE_TAVO_H_
#define TAVO_CORE_TAVO_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/light_mutex.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "platform/vantry_export.h"

namespace platform {
class MemoryFile;
class ProcessFileLock;
class InterProcessLock;
}  // namespace platform

struct MetaInfo;
class RecordWriter;
class TavoIndex;
class WriteLockKeeper;

// Multi-process stores take file locks and pick up other processes' writes
// at their next call.
enum TavoMode : int {
  TAVO_SINGLE_PROCESS = 1 << 0,
  TAVO_MULTI_PROCESS = 1 << 1,
};

enum TavoLogLevel : int {
  TavoLogDebug = 0,
  TavoLogInfo = 1,
  TavoLogWarning = 2,
  TavoLogError = 3,
  TavoLogNone = 4,
};

// TAVO_SYNC also flushes the file buffers to disk; TAVO_ASYNC only the
// mapped views.
enum TavoSyncFlag : int {
  TAVO_ASYNC = 0,
  TAVO_SYNC = 1,
};

// Receives every store log line at or above the current level, on the
// calling thread of the store operation; must be thread-safe.
using TavoLogHandler = std::function<void(TavoLogLevel level, const char* file, int line,
                                          const char* function, const std::string& message)>;

// Where a live key's record lies in the log; values are read in place.
struct EntryLocation {
  uint16_t headerSize = 0;  // key-length varint + key + value-length varint
  uint16_t keyLength = 0;
  uint32_t valueLength = 0;  // as stored: inner length and due time included
  uint32_t offset = 0;       // record start, counted from the log's first byte
};

// What the meta file and the mapping say right now (for tools and tests).
struct TavoStat {
  size_t fileSize = 0;
  size_t actualSize = 0;
  uint32_t crcDigest = 0;
  uint32_t version = 0;
  uint32_t sequence = 0;
  uint32_t lastActualSize = 0;
  uint32_t lastActualCRC = 0;
  uint64_t flags = 0;
  size_t keyCount = 0;
  size_t indexBytes = 0;  // memory the in-memory index of the keys takes
};

// One store. Every call is serialised per store and may come from any
// thread; in multi-process mode reads also hold a shared and writes an
// exclusive file lock. Empty keys are refused.
class VANTRY_API Tavo {
 public:
  // Process-wide: the last call sets the root for stores opened afterwards,
  // the level and the handler (none: lines go to standard output).
  static void initializeTavo(const std::string& rootDir, TavoLogLevel logLevel = TavoLogInfo,
                             TavoLogHandler handler = nullptr);
  static void setLogLevel(TavoLogLevel level);

  // Process-wide bound on how long a store call waits for another process's
  // file lock (a writer keeps it between its writes; a stopped process keeps
  // it for as long as it is stopped). A call that gives up logs
  // "gave up waiting ... held by process <pid>" (where the system names the
  // holder) and answers as on failure: false, empty or the default. 0 or
  // less waits without bound. Read at each wait.
  static constexpr int kDefaultLockWaitLimitMs = 5000;
  static void setLockWaitLimit(int milliseconds);
  static int lockWaitLimit();
  // The current root.
  static std::string rootDir();

  // The same object for the same ID for the rest of the process; null for an
  // empty ID. The mode of the first open wins. The library owns the store;
  // never delete it. expectedCapacity is the smallest data file size,
  // rounded up to whole pages. Nothing is read before the first call.
  static Tavo* tavoWithID(const std::string& tavoID, int mode = TAVO_MULTI_PROCESS,
                          size_t expectedCapacity = 0);
  // As tavoWithID, but the store stays open only while a handle on it (or a
  // tavoWithID pointer) exists: long-running hosts that open many stores in
  // turn keep only those in use.
  static std::shared_ptr<Tavo> sharedTavoWithID(const std::string& tavoID,
                                                int mode = TAVO_MULTI_PROCESS,
                                                size_t expectedCapacity = 0);

  // Path of the store's data file under the current root; the meta file
  // sits beside it with ".crc" appended.
  static std::string dataPathForID(const std::string& tavoID);
  // Whether the data file exists; false for an empty ID.
  static bool isFileExist(const std::string& tavoID);

  // Runs the load checks on the files of `tavoID` without changing them.
  // True when the full log is trusted; otherwise `why` says what failed.
  static bool checkFiles(const std::string& tavoID, std::string* why);

  const std::string& tavoID() const { return tavoID_; }

  // Setters append one record and return false when nothing was stored
  // (empty key, no room could be made, files not usable). An empty string
  // or byte run is stored as a value, unless the store's key expiry is on.
  bool setBool(bool value, const std::string& key);
  // Only a real bool: a string literal, pointer or number would otherwise
  // convert silently and be stored as true.
  template <typename T>
  bool setBool(T value, const std::string& key) = delete;
  bool setInt32(int32_t value, const std::string& key);
  bool setDouble(double value, const std::string& key);
  bool setString(const std::string& value, const std::string& key);
  bool setBytes(const void* data, size_t size, const std::string& key);

  // Getters give defaultValue for an absent key or a value that does not
  // decode; hasValue (optional) tells which. Values are not type-checked:
  // reading a key as another type than it was written gives what those
  // bytes decode to.
  bool getBool(const std::string& key, bool defaultValue = false, bool* hasValue = nullptr);
  // getBool(key, &has) would take the pointer as a default of true.
  template <typename T>
  bool getBool(const std::string& key, T* defaultValue, bool* hasValue = nullptr) = delete;
  int32_t getInt32(const std::string& key, int32_t defaultValue = 0, bool* hasValue = nullptr);
  double getDouble(const std::string& key, double defaultValue = 0, bool* hasValue = nullptr);
  // False when absent or undecodable. inplaceModification reuses result's
  // buffer instead of assigning a new string.
  bool getString(const std::string& key, std::string& result, bool inplaceModification = true);
  // A copy; empty when absent.
  std::vector<uint8_t> getBytes(const std::string& key);
  // The value bytes exactly as stored (inner length included, due time not).
  bool getRawValue(const std::string& key, std::string* raw);

  bool containsKey(const std::string& key);
  // In no particular order.
  std::vector<std::string> allKeys();
  size_t count();
  size_t totalSize();   // data file size
  size_t actualSize();  // log length

  // Appends a removal record; an absent key writes nothing.
  void removeValueForKey(const std::string& key);
  // Two or more keys rewrite the log without them, which makes other
  // processes reload fully.
  void removeValuesForKeys(const std::vector<std::string>& keys);

  // Drops the in-memory index; the next call loads from the files.
  // keepSpace keeps the data file mapped.
  void clearMemoryCache(bool keepSpace = false);
  // Writes are visible to other processes at once through the shared
  // mapping; sync is only about durability.
  void sync(TavoSyncFlag flag = TAVO_SYNC);

  // Hold the exclusive process lock across calls, so several calls are
  // atomic towards other processes; pair every lock with an unlock. Does
  // nothing in single-process mode. Gives up after the wait limit as other
  // calls do (logged); the calls that follow then take the lock each.
  void lock();
  void unlock();

  // Removes every key for all processes; unless keepSpace, the data file
  // shrinks back to its smallest size.
  void clearAll(bool keepSpace = false);
  // Compacts the log and halves the data file while it is more than twice
  // what the log needs.
  void trim();

  TavoStat stat();

  ~Tavo();
  Tavo(const Tavo&) = delete;
  Tavo& operator=(const Tavo&) = delete;

 private:
  Tavo(const std::string& rootDir, const std::string& tavoID, int mode, size_t expectedCapacity);
  static std::shared_ptr<Tavo> open(const std::string& tavoID, int mode, size_t expectedCapacity,
                                    bool pin);
  static void close(Tavo* tavo);

  // Every public call takes lock_ once, for its whole duration; everything
  // below runs under it and never takes it again.
  //
  // Lock order: lock_, then the process file lock on the meta file
  // (sharedProcessLock_ / exclusiveProcessLock_, one ProcessFileLock under
  // both). The process-wide instance lock (open, close, the root folder) is
  // never taken with lock_ held. Store log lines produced under lock_ are
  // held and handed to the host's log handler once it is let go (StoreLock).

  // loading and change detection
  void loadFromFile() REQUIRES(lock_);
  void checkLoadData() REQUIRES(lock_);
  void partialLoadFromFile() REQUIRES(lock_);
  bool metaChangedOnDisk() const REQUIRES(lock_);
  bool loadMetaInfoAndCheck() REQUIRES(lock_);
  bool checkDataValid(bool* loadFromFile, bool* needFullWriteback) REQUIRES(lock_);
  bool rewriteInterrupted() const REQUIRES(lock_);
  // False when the file lock could not be had (nothing changed).
  bool finishInterruptedRewrite() REQUIRES(lock_);
  // Loads a store not loaded yet; false when its file lock could not be had.
  bool loadBeforeWrite() REQUIRES(lock_);
  void remapIfResized(const char* operation) REQUIRES(lock_);
  size_t readActualSize() REQUIRES(lock_);
  bool writeActualSize(size_t size, uint32_t crcDigest, const void* iv, bool increaseSequence)
      REQUIRES(lock_);
  void oldStyleWriteActualSize(size_t size) REQUIRES(lock_);
  void resetWriterAt(size_t position) REQUIRES(lock_);
  void clearMemoryCacheLocked(bool keepSpace) REQUIRES(lock_);
  void syncLocked(TavoSyncFlag flag) REQUIRES(lock_);

  // reads and writes
  enum class UnlockedRead { kFound, kAbsent, kNeedsLock };
  // Looks `key` up without the file lock: at once in single-process mode,
  // in multi-process mode when nothing another process did can have changed
  // what the index says. Hands the value bytes to `copy` (which answers false
  // when they do not decode).
  template <typename Copy>
  UnlockedRead readWithoutFileLock(const std::string& key, Copy copy) REQUIRES(lock_);
  bool getDataWithoutMTimeForKey(const std::string& key, const uint8_t** data, size_t* size)
      REQUIRES(lock_);
  // One typed value decoded by `read`; the default when absent or undecodable.
  template <typename T, typename Read>
  T getScalar(const char* operation, const std::string& key, T defaultValue, bool* hasValue,
              Read read) EXCLUDES(lock_);
  bool setDataForKey(const uint8_t* data, size_t size, const std::string& key, bool isWrapped)
      REQUIRES(lock_);
  bool doAppendDataWithKey(const uint8_t* data, size_t size, const uint8_t* keyData,
                           size_t keyLength, bool isWrapped, EntryLocation* location)
      REQUIRES(lock_);
  bool doRemoveKey(const std::string& key) REQUIRES(lock_);
  void removeValueLocked(const std::string& key) REQUIRES(lock_);
  // True (after logging why) when this store cannot take writes now.
  bool refuseWrite(const char* operation) REQUIRES(lock_);
  // True (after logging it and dropping what this process holds of the
  // store) when another program cut a store file short under the mapping
  // since the last check: what was read or written meanwhile is not to be
  // trusted, and the next call loads from the files.
  bool mappingFaulted(const char* operation) REQUIRES(lock_);
  // True (after logging why) in a child forked after the store was opened:
  // the store's locks are the parent's there, and lock_ may be held by a
  // thread the child does not have. Checked before lock_ is taken.
  bool refusedAfterFork(const char* operation) const;
  // The inherited store's end in a child: its index freed, its mapping,
  // files, locks and keeper thread left as they are (they are the parent's).
  void releaseInChild() NO_THREAD_SAFETY_ANALYSIS;

  // Multi-process writers keep the exclusive file lock after a write (a
  // lock and unlock cost more than the write) until they go quiet for a
  // tick of keeper_'s or see another process wait for it.
  void keepWriteLock() REQUIRES(lock_);
  void dropKeptWriteLock() REQUIRES(lock_);
  // After the longest keep; the next write first leaves the lock free for a
  // moment (giveWayToWaiter).
  void dropLongKeptWriteLock() REQUIRES(lock_);
  bool tickKeptWriteLock() EXCLUDES(lock_);
  bool othersWaitForLock() REQUIRES(lock_);
  // After letting go for a waiter, waits a moment for it to take the lock
  // before this process takes it back (locks are not handed over in turn).
  void giveWayToWaiter() REQUIRES(lock_);
  // Runs inside fileLock_'s lock(), so under lock_.
  void countLockWait(int delta) NO_THREAD_SAFETY_ANALYSIS;
  bool isReadOnly() const REQUIRES(lock_);
  // The log's first byte in the mapping (the data file must be valid).
  const uint8_t* region() const REQUIRES(lock_);

  // making room and maintenance
  bool ensureMemorySize(size_t newSize) REQUIRES(lock_);
  bool expandAndWriteBack(size_t newSize, size_t preparedSize, bool needSync) REQUIRES(lock_);
  bool doFullWriteBack(size_t preparedSize, bool needSync) REQUIRES(lock_);
  bool fullWriteback() REQUIRES(lock_);
  size_t preparedSize() const REQUIRES(lock_);
  size_t filterExpiredKeys() REQUIRES(lock_);
  size_t spaceLeft() const REQUIRES(lock_);
  void clearAllLocked(bool keepSpace) REQUIRES(lock_);

  // Fixed at open.
  const std::string tavoID_;
  const std::string path_;
  const std::string crcPath_;
  const std::string rewritePath_;
  const size_t expectedCapacity_;
  const bool isInterProcess_;
  const uint32_t generation_;

  // Taken and released once by every call, reads included: the light mutex
  // costs a read two atomic instructions instead of two library calls.
  mutable platform::LightMutex lock_;
  const std::unique_ptr<TavoIndex> index_ PT_GUARDED_BY(lock_);
  const std::unique_ptr<platform::MemoryFile> file_ PT_GUARDED_BY(lock_);
  const std::unique_ptr<platform::MemoryFile> metaFile_ PT_GUARDED_BY(lock_);
  const std::unique_ptr<MetaInfo> metaInfo_ PT_GUARDED_BY(lock_);
  std::unique_ptr<RecordWriter> output_ GUARDED_BY(lock_) PT_GUARDED_BY(lock_);
  const std::unique_ptr<platform::ProcessFileLock> fileLock_ PT_GUARDED_BY(lock_);
  const std::unique_ptr<platform::InterProcessLock> sharedProcessLock_ PT_GUARDED_BY(lock_);
  const std::unique_ptr<platform::InterProcessLock> exclusiveProcessLock_ PT_GUARDED_BY(lock_);

  size_t actualSize_ GUARDED_BY(lock_) = 0;
  uint32_t crcDigest_ GUARDED_BY(lock_) = 0;
  bool needLoadFromFile_ GUARDED_BY(lock_) = true;
  bool hasFullWriteback_ GUARDED_BY(lock_) = false;
  bool enableKeyExpire_ GUARDED_BY(lock_) = false;
  uint32_t expiredInSeconds_ GUARDED_BY(lock_) = 0;

  bool keepsWriteLock_ GUARDED_BY(lock_) = false;
  int64_t keptSinceMs_ GUARDED_BY(lock_) = 0;
  std::chrono::steady_clock::time_point pauseUntil_ GUARDED_BY(lock_);
  uint32_t writesSinceTick_ GUARDED_BY(lock_) = 0;
  bool waitCounted_ GUARDED_BY(lock_) = false;
  bool handedOver_ GUARDED_BY(lock_) = false;
  uint32_t waitsEndedAtHandOver_ GUARDED_BY(lock_) = 0;
  // Waiters left behind by processes that died waiting: a count that stands
  // while no wait ends for a while.
  uint32_t ignoredWaiters_ GUARDED_BY(lock_) = 0;
  bool suspectingWaiters_ GUARDED_BY(lock_) = false;
  uint32_t waitsEndedWhenSuspected_ GUARDED_BY(lock_) = 0;
  int64_t suspectedSinceMs_ GUARDED_BY(lock_) = 0;
  // Multi-process stores only; stopped first when the store closes.
  std::unique_ptr<WriteLockKeeper> keeper_;
};

#endif  // TAVO_CORE_TAVO_H_
