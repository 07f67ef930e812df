/*
 * Implements the store. A process-wide registry hands out one shared Tavo per ID. Each Tavo maps a
 * data file (a 4-byte size word, then an append-only log of key/value records) and a meta file
 * whose digest, sequence, size and rewrite-count words show every process what has been published.
 * Each call takes the object's StoreLock first and then the shared or exclusive inter-process
 * lock; checkLoadData compares the meta words with what this object last saw and does nothing,
 * decodes only the new tail, or reloads fully. Writes append a record, extend the running CRC and
 * publish the new size through writeActualSize, and in multi-process mode a writer may keep the
 * exclusive lock between writes until others wait.
 */
#include "tavo/core/tavo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/disk_file.h"
#include "platform/memory_file.h"
#include "platform/path_util.h"
#include "platform/platform_log.h"
#include "platform/process_file_lock.h"
#include "platform/process_generation.h"
#include "platform/thread_lock.h"
#include "platform/thread_once.h"
#include "tavo/core/coding_error.h"
#include "tavo/core/data_checker.h"
#include "tavo/core/meta_info.h"
#include "tavo/core/record_reader.h"
#include "tavo/core/record_writer.h"
#include "tavo/core/region_decoder.h"
#include "tavo/core/rewrite_file.h"
#include "tavo/core/store_lock.h"
#include "tavo/core/store_path.h"
#include "tavo/core/tavo_index.h"
#include "tavo/core/tavo_log.h"
#include "tavo/core/varint.h"
#include "tavo/core/write_lock_keeper.h"

using platform::ScopedLock;

namespace {

constexpr const char* kTavoVersion = "v1.3.4";
#if defined(__x86_64__) || defined(_M_X64)
// Used only in the line that initialize logs.
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kArch = "arm64";
#else
constexpr const char* kArch = "unknown";
#endif

// An open store: shared by every handle on its ID, closed when the last one
// goes, unless a raw pointer was ever handed out for it.
struct Instance {
  // Held weakly, so the store is closed when the last shared_ptr to it goes.
  std::weak_ptr<Tavo> handle;
  // Set once tavoWithID hands out a raw pointer. Nothing in this file clears it, so such a store
  // stays open for the life of the process.
  std::shared_ptr<Tavo> pinned;
};

// Process-wide state; created once and never freed. The instance lock is
// never taken while a store's own lock is held.
platform::ThreadOnceToken g_onceToken{0};
// Made by initialize and replaced in a forked child; every user calls ensureInitialized first.
platform::ThreadLock* g_instanceLock = nullptr;
std::unordered_map<std::string, Instance>* g_instanceDic PT_GUARDED_BY(*g_instanceLock) = nullptr;
std::string* g_rootDir PT_GUARDED_BY(*g_instanceLock) = nullptr;

void forwardPlatformLog(int level, const char* file, int line, const char* function,
                        const char* message) {
  // The platform level is cast straight to TavoLogLevel, so both enums must keep the same numeric
  // values.
  tavo_log::logMessage(static_cast<TavoLogLevel>(level), file, line, function, message);
}

// In a forked child the stores open in the parent are not to be handed out:
// a new registry, and a new lock for it (a parent thread may have held the
// old one at the fork). The old ones are left: their stores are the parent's.
void startRegistryInChild() NO_THREAD_SAFETY_ANALYSIS {
  g_instanceDic = new std::unordered_map<std::string, Instance>;
  g_instanceLock = new platform::ThreadLock;
  // The parent's root folder is copied, so stores opened in the child still land under it.
  g_rootDir = new std::string(*g_rootDir);
}

void initialize() {
  g_instanceDic = new std::unordered_map<std::string, Instance>;
  g_instanceLock = new platform::ThreadLock;
  g_rootDir = new std::string;
  // Registered inside the once-only initialize, so the fork handler is registered just once.
  platform::addForkChildHandler(startRegistryInChild);
  platform::setLogSink(forwardPlatformLog);
  TAVO_INFO("initialize", "version %s, page size %d, arch %s", kTavoVersion,
            static_cast<int>(platform::pageSize()), kArch);
}

void ensureInitialized() {
  // threadOnce runs initialize once even when several threads make the first call together.
  platform::threadOnce(&g_onceToken, initialize);
}

uint32_t now() {
  // Seconds of wall time cut to 32 bits; compared with the due time stored after an expiring
  // value.
  return static_cast<uint32_t>(time(nullptr));
}

// Read through a callback rather than copied into each store, so setLockWaitLimit also reaches
// stores already open.
std::atomic<int> g_lockWaitLimitMs{Tavo::kDefaultLockWaitLimitMs};

// A process without write access to the meta file cannot count itself as
// waiting, so a writer that keeps the lock never learns of it: the lock is
// kept for so long at most, then left free for a moment before the next
// write takes it again.
constexpr int64_t kMaxKeptMs = 10;
constexpr auto kPauseAfterKeep = std::chrono::milliseconds(1);

// Steady clock: the keep-lock timing is unaffected by changes to the wall clock.
int64_t steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Values stored here: with expiry on they carry a trailing due time.
class ValueBuffer {
 public:
  RecordWriter& writer() { return writer_; }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return writer_.position(); }

 private:
  // Fixed room for one encoded scalar plus the 4-byte due time; the writer's position gives the
  // encoded length.
  uint8_t bytes_[24] = {};
  // Declared after bytes_, so the array already exists when the writer is built over its address.
  RecordWriter writer_{bytes_, sizeof(bytes_)};
};

}  // namespace

// ---------------------------------------------------------------------------
// set-up and opening

void Tavo::initializeTavo(const std::string& rootDir, TavoLogLevel logLevel,
                          TavoLogHandler handler) {
  // Level and handler are set before ensureInitialized, so the version line logged by initialize
  // already goes through them.
  tavo_log::setLogLevel(logLevel);
  tavo_log::setLogHandler(std::move(handler));
  ensureInitialized();
  {
    // Stored under the instance lock because open reads it while building a store.
    ScopedLock<platform::ThreadLock> guard(g_instanceLock);
    *g_rootDir = rootDir;
  }
  // Created after the lock is let go; the folder may already exist.
  platform::mkPath(rootDir);
  TAVO_INFO("initializeTavo", "root dir: %s", rootDir.c_str());
}

void Tavo::setLogLevel(TavoLogLevel level) {
  tavo_log::setLogLevel(level);
}

void Tavo::setLockWaitLimit(int milliseconds) {
  g_lockWaitLimitMs.store(milliseconds);
}

int Tavo::lockWaitLimit() {
  return g_lockWaitLimitMs.load();
}

std::string Tavo::rootDir() {
  ensureInitialized();
  ScopedLock<platform::ThreadLock> guard(g_instanceLock);
  return *g_rootDir;
}

std::string Tavo::dataPathForID(const std::string& tavoID) {
  ensureInitialized();
  std::string root;
  {
    ScopedLock<platform::ThreadLock> guard(g_instanceLock);
    root = *g_rootDir;
  }
  return StorePath::dataPath(root, tavoID);
}

bool Tavo::isFileExist(const std::string& tavoID) {
  if (tavoID.empty()) return false;
  return platform::isFileExist(dataPathForID(tavoID));
}

Tavo* Tavo::tavoWithID(const std::string& tavoID, int mode, size_t expectedCapacity) {
  // The store is pinned, so the raw pointer stays valid after the temporary shared_ptr is gone. It
  // is null when open refuses the ID.
  return open(tavoID, mode, expectedCapacity, true).get();
}

std::shared_ptr<Tavo> Tavo::sharedTavoWithID(const std::string& tavoID, int mode,
                                             size_t expectedCapacity) {
  // Not pinned: the store closes once the caller drops the last of these handles.
  return open(tavoID, mode, expectedCapacity, false);
}

std::shared_ptr<Tavo> Tavo::open(const std::string& tavoID, int mode, size_t expectedCapacity,
                                 bool pin) {
  // An empty ID is refused before anything is initialized.
  if (tavoID.empty()) return nullptr;
  ensureInitialized();
  if (const char* why = StorePath::refusedID(tavoID)) {
    TAVO_ERROR("open", "store ID [%s] refused: %s", tavoID.c_str(), why);
    return nullptr;
  }
  ScopedLock<platform::ThreadLock> guard(g_instanceLock);
  // operator[] inserts an empty entry for a new ID; its weak handle is then expired, so a store is
  // made below.
  Instance& instance = (*g_instanceDic)[tavoID];
  // Null when no handle is alive, which includes an entry whose store is still being closed.
  std::shared_ptr<Tavo> tavo = instance.handle.lock();
  if (!tavo) {
    // The deleter sends the last release to close rather than delete, so the registry entry is
    // dropped with the store.
    tavo =
        std::shared_ptr<Tavo>(new Tavo(*g_rootDir, tavoID, mode, expectedCapacity), &Tavo::close);
    instance.handle = tavo;
  }
  // A later shared open of a pinned ID returns the same store.
  if (pin) instance.pinned = tavo;
  return tavo;
}

void Tavo::close(Tavo* tavo) {
  // A store inherited through fork is neither erased from the child's fresh registry nor deleted:
  // only its index is dropped.
  if (platform::inheritedAcrossFork(tavo->generation_)) {
    tavo->releaseInChild();
    return;
  }
  {
    ScopedLock<platform::ThreadLock> guard(g_instanceLock);
    // A new handle for the ID may have been opened since the last one went.
    auto found = g_instanceDic->find(tavo->tavoID_);
    // The entry is erased only while its handle is expired. If thread A's last handle reaches
    // close after thread B reopened the ID, B's entry stays.
    if (found != g_instanceDic->end() && found->second.handle.expired()) {
      g_instanceDic->erase(found);
    }
  }
  TAVO_INFO("close", "closing [%s]", tavo->tavoID_.c_str());
  // Deleted after the instance lock is let go: the destructor takes the store lock, which must
  // never be held together with it in this order.
  delete tavo;
}

// expectedCapacity_ is rounded up to whole pages and is at least one page: with 4096-byte pages, 0
// gives 4096 and 5000 gives 8192. The shared and exclusive locks both work through one
// ProcessFileLock on the meta file's handle.
Tavo::Tavo(const std::string& rootDir, const std::string& tavoID, int mode, size_t expectedCapacity)
    : tavoID_(tavoID),
      path_(StorePath::dataPath(rootDir, tavoID)),
      crcPath_(StorePath::metaPath(path_)),
      rewritePath_(RewriteFile::pathFor(rootDir, tavoID)),
      expectedCapacity_(
          std::max(platform::pageSize(), (expectedCapacity + platform::pageSize() - 1) /
                                             platform::pageSize() * platform::pageSize())),
      isInterProcess_((mode & TAVO_MULTI_PROCESS) != 0),
      generation_(platform::processGeneration()),
      index_(std::make_unique<TavoIndex>()),
      // Files this user may only read still serve reads.
      file_(std::make_unique<platform::MemoryFile>(path_, expectedCapacity_, true)),
      metaFile_(std::make_unique<platform::MemoryFile>(crcPath_, 0, true)),
      metaInfo_(std::make_unique<MetaInfo>()),
      fileLock_(std::make_unique<platform::ProcessFileLock>(&metaFile_->diskFile())),
      sharedProcessLock_(
          std::make_unique<platform::InterProcessLock>(fileLock_.get(), platform::kSharedLockType)),
      exclusiveProcessLock_(std::make_unique<platform::InterProcessLock>(
          fileLock_.get(), platform::kExclusiveLockType)) {
  // In single-process mode both locks are disabled, so every guard on them takes no file lock.
  sharedProcessLock_->setEnable(isInterProcess_);
  exclusiveProcessLock_->setEnable(isInterProcess_);
  if (isInterProcess_) {
    // The observer counts this process as waiting in the meta file, which is how a writer that
    // keeps the lock learns to let it go.
    fileLock_->setWaitObserver([this](int delta) { countLockWait(delta); });
    fileLock_->setWaitLimit([] { return g_lockWaitLimitMs.load(); },
                            [this](int waitedMs, int64_t holder) {
                              // Under lock_: the line is held until it is let go.
                              const std::string who =
                                  holder > 0 ? std::to_string(holder) : std::string("unknown");
                              TAVO_ERROR("lockWait",
                                         "[%s] gave up waiting %d ms for the file lock, held by "
                                         "process %s",
                                         tavoID_.c_str(), waitedMs, who.c_str());
                            });
    // Only multi-process stores get a keeper; keepWriteLock returns at once without one.
    keeper_ = std::make_unique<WriteLockKeeper>([this] { return tickKeptWriteLock(); });
  }
}

bool Tavo::refusedAfterFork(const char* operation) const {
  // generation_ was taken at construction; a different process generation means this object came
  // through fork.
  if (!platform::inheritedAcrossFork(generation_)) return false;
  TAVO_ERROR(operation,
             "store [%s] was opened before fork(): refused in the child process, which must "
             "open it anew",
             tavoID_.c_str());
  return true;
}

void Tavo::releaseInChild() {
  TAVO_INFO("close", "letting go of [%s] inherited from the parent process", tavoID_.c_str());
  // Only memory is dropped; the files and locks are left to the parent.
  index_->clear();
}

Tavo::~Tavo() {
  // The keeper's tick uses everything below; it goes first.
  keeper_.reset();
  // A kept exclusive file lock is let go under the store lock, so the process does not leave the
  // file locked.
  StoreLock guard(&lock_);
  dropKeptWriteLock();
}

// ---------------------------------------------------------------------------
// loading and change detection

bool Tavo::loadMetaInfoAndCheck() {
  // A meta file that could not be mapped earlier, for example because it was missing, is tried
  // again on each load.
  if (!metaFile_->isFileValid()) metaFile_->reloadFromFile(0);
  if (!metaFile_->isFileValid()) {
    TAVO_ERROR("loadMetaInfoAndCheck", "file [%s] not valid", crcPath_.c_str());
    return false;
  }
  metaInfo_->read(metaFile_->getMemory());
  const bool writable = !metaFile_->isReadOnly();
  // Versions past MetaVersionHolder are not trusted: they fall back to MetaVersionActualSize with
  // no flags, written back only when the meta file is writable.
  if (metaInfo_->version >= MetaVersionHolder + 1) {
    TAVO_WARNING("loadMetaInfoAndCheck",
                 "meta file [%s] in specious state, version %u, flags 0x%llx", tavoID_.c_str(),
                 metaInfo_->version, static_cast<unsigned long long>(metaInfo_->flags));
    metaInfo_->version = MetaVersionActualSize;
    metaInfo_->flags = 0;
    if (writable) metaInfo_->write(metaFile_->getMemory());
  }
  // Flags mean something only from MetaVersionFlag on; below it any stray flags are cleared.
  if (metaInfo_->version >= MetaVersionFlag) {
    enableKeyExpire_ = metaInfo_->hasFlag(MetaFlagEnableKeyExpire);
    TAVO_INFO("loadMetaInfoAndCheck", "meta file [%s] has flag [%llu]", tavoID_.c_str(),
              static_cast<unsigned long long>(metaInfo_->flags));
  } else {
    enableKeyExpire_ = false;
    if (metaInfo_->flags != 0) {
      metaInfo_->flags = 0;
      if (writable) metaInfo_->write(metaFile_->getMemory());
    }
  }
  return true;
}

size_t Tavo::readActualSize() {
  // No report string is wanted here, hence the null.
  return DataChecker::readActualSize(file_->getMemory(), *metaInfo_, tavoID_, nullptr);
}

// Keeps the checked size and digest, then turns the checker's decision into whether the log is
// decoded. The two repaired cases publish a corrected size without a new sequence.
bool Tavo::checkDataValid(bool* loadFromFile, bool* needFullWriteback) {
  *needFullWriteback = false;
  DataCheckResult result =
      DataChecker::check(file_->getMemory(), file_->getFileSize(), *metaInfo_, tavoID_, nullptr);
  actualSize_ = result.actualSize;
  crcDigest_ = result.crcDigest;
  // A store opened read-only trusts what the checks accept without saying so
  // in the meta file.
  if (isReadOnly() && result.decision != kDataCheckDiscard) result.decision = kDataCheckCurrent;
  switch (result.decision) {
    case kDataCheckCurrent:
      *loadFromFile = true;
      break;
    case kDataCheckOldStyleSize:
      // Publishes the checked size and keeps the digest already in the meta file.
      writeActualSize(result.actualSize, metaInfo_->crcDigest, nullptr, false);
      *loadFromFile = true;
      break;
    case kDataCheckLastConfirmed:
      // Publishes both the size and the digest that the checker settled on.
      writeActualSize(result.actualSize, result.crcDigest, nullptr, false);
      *loadFromFile = true;
      break;
    case kDataCheckDiscard:
      *loadFromFile = false;
      break;
  }
  return *loadFromFile;
}

void Tavo::resetWriterAt(size_t position) {
  // A file shorter than the 4-byte size word has no region to write, so output_ is dropped and
  // appends fail.
  if (file_->getFileSize() < 4) {
    output_.reset();
    return;
  }
  // The position is clamped to the region's length, so a size larger than the mapping cannot put
  // the writer past its end.
  output_ = std::make_unique<RecordWriter>(file_->getMemory() + 4, file_->getFileSize() - 4,
                                           std::min(position, file_->getFileSize() - 4));
}

const uint8_t* Tavo::region() const {
  // The log region starts right after the 4-byte size word.
  return file_->getMemory() + 4;
}

bool Tavo::isReadOnly() const {
  // Either file being read-only makes the whole store read-only.
  return file_->isReadOnly() || metaFile_->isReadOnly();
}

bool Tavo::refuseWrite(const char* operation) {
  // Remapped first, so a meta file that has appeared since open can be written.
  if (!metaFile_->isFileValid()) metaFile_->reloadFromFile(0);
  if (isReadOnly()) {
    TAVO_ERROR(operation, "[%s] is open read-only (no write access to its files): nothing written",
               tavoID_.c_str());
    return true;
  }
  if (!metaFile_->isFileValid()) {
    TAVO_ERROR(operation, "[%s] has no usable meta file [%s]: nothing written", tavoID_.c_str(),
               crcPath_.c_str());
    return true;
  }
  return false;
}

bool Tavo::mappingFaulted(const char* operation) {
  // Both mappings are asked before the early return, so a fault on one is reported together with a
  // fault on the other.
  const bool data = file_->takeFault();
  const bool meta = metaFile_->takeFault();
  if (!data && !meta) return false;
  TAVO_ERROR(operation,
             "[%s] file [%s] was cut short by another program while mapped: reloading the store",
             tavoID_.c_str(), data ? path_.c_str() : crcPath_.c_str());
  // The index is dropped but the mapping space is kept, and the store is marked for reload;
  // whatever the caller read is then discarded.
  clearMemoryCacheLocked(true);
  needLoadFromFile_ = true;
  if (data) file_->remap();
  if (meta) metaFile_->remap();
  return true;
}

void Tavo::remapIfResized(const char* operation) {
  // The mapping is made at open, outside any lock, so another process may
  // have resized the file since; judging the log against a stale length
  // would fall back to an older size and drop good records.
  if (file_->isFileValid() && file_->getActualFileSize() != file_->getFileSize()) {
    TAVO_INFO(operation, "file size has changed [%s] from %zu to %zu", tavoID_.c_str(),
              file_->getFileSize(), file_->getActualFileSize());
    file_->clearMemoryCache();
  }
  // A mapping dropped above, or never made, is rebuilt with at least the expected capacity.
  if (!file_->isFileValid()) file_->reloadFromFile(expectedCapacity_);
}

bool Tavo::rewriteInterrupted() const {
  // An odd rewrite count means a rewrite began and did not end: the writer makes it odd before
  // moving bytes and even again afterwards.
  return metaFile_->isFileValid() && (MetaInfo::loadRewriteCount(metaFile_->getMemory()) & 1) != 0;
}

bool Tavo::finishInterruptedRewrite() {
  // Read-only: no copy is applied and no meta word changes; the load checks decide what is read.
  if (isReadOnly()) {
    TAVO_WARNING("finishInterruptedRewrite",
                 "[%s] a rewrite of the log was left unfinished and the store is read-only here: "
                 "reading what the load checks accept",
                 tavoID_.c_str());
    return true;
  }
  platform::InterProcessGuard guard(exclusiveProcessLock_.get());
  // Without the exclusive lock the caller leaves the store unloaded and tries again on a later
  // call.
  if (!guard.locked()) return false;
  // The upgrade lets go of the shared lock for a moment: another process may
  // have finished it meanwhile.
  loadMetaInfoAndCheck();
  remapIfResized("finishInterruptedRewrite");
  // Another process finished it meanwhile, or the data file is unusable: nothing left to do here.
  if (!file_->isFileValid() || !rewriteInterrupted()) return true;
  const uint32_t count = MetaInfo::loadRewriteCount(metaFile_->getMemory());
  bool legacyCopy = false;
  TAVO_WARNING("finishInterruptedRewrite",
               "[%s] finishing a rewrite of the log that another process left unfinished",
               tavoID_.c_str());
  DataCheckResult result =
      DataChecker::check(file_->getMemory(), file_->getFileSize(), *metaInfo_, tavoID_, nullptr);
  // Only a log the checks reject needs the copy; a log that checks as current is kept as it
  // stands.
  if (result.decision != kDataCheckCurrent) {
    RewriteFile copy;
    // A copy under the old name counts only when it proves to be this
    // rewrite's (count and digests): that name may be another store's file.
    bool found = copy.read(rewritePath_, count);
    if (!found) found = legacyCopy = copy.read(RewriteFile::legacyPathFor(path_), count);
    // The copy is applied where the file already fits logSize, or after the file is resized to
    // logSize plus the 4-byte size word; logSize 9000 gives a file of 9004 bytes.
    if (found && (DataChecker::sizeFits(copy.logSize(), file_->getFileSize()) ||
                  file_->truncate(copy.logSize() + 4))) {
      uint8_t* region = file_->getMemory() + 4;
      // Bytes before offset are the same in the old and new log, so only the tail from offset is
      // copied.
      memcpy(region + copy.offset(), copy.body(), copy.bodySize());
      result.decision = kDataCheckCurrent;
      result.actualSize = copy.logSize();
      // The digest is computed again over the whole restored log; the copy's own digest covers
      // only the tail.
      result.crcDigest = DataChecker::crc32(0, region, copy.logSize());
    } else {
      TAVO_ERROR("finishInterruptedRewrite",
                 "[%s] no usable copy of the rewritten log in [%s]; the load checks decide",
                 tavoID_.c_str(), rewritePath_.c_str());
    }
  }
  // A new sequence, whatever was decided, makes every other process reload:
  // the index they hold may point into bytes that moved.
  const bool keep = result.decision != kDataCheckDiscard;
  if (!writeActualSize(keep ? result.actualSize : 0, keep ? result.crcDigest : 0, nullptr, true)) {
    // The meta file cannot be written: the count stays odd, and the next load tries again.
    return true;
  }
  // Both files reach the disk before the count turns even. A death in between leaves the count
  // odd, so the next load applies the copy again.
  file_->msync(platform::kSyncSync);
  metaFile_->msync(platform::kSyncSync);
  MetaInfo::storeRewriteCount(metaFile_->getMemory(), count + 1);
  RewriteFile::remove(rewritePath_);
  // The old-name file is removed only once it has proved to be this rewrite's copy.
  if (legacyCopy) RewriteFile::remove(RewriteFile::legacyPathFor(path_));
  return true;
}

void Tavo::loadFromFile() {
  // Cleared first: clearMemoryCacheLocked does nothing while the flag is set, so the failure paths
  // below could not mark the store again otherwise.
  needLoadFromFile_ = false;
  loadMetaInfoAndCheck();
  remapIfResized("loadFromFile");
  if (!file_->isFileValid()) {
    TAVO_ERROR("loadFromFile", "file [%s] not valid", path_.c_str());
    return;
  }
  if (rewriteInterrupted()) {
    if (!finishInterruptedRewrite()) {
      // Not loaded: nothing is answered from it, and the next call tries again.
      clearMemoryCacheLocked(true);
      return;
    }
    // Finishing published a new size and sequence, so the meta record is read again.
    loadMetaInfoAndCheck();
    if (!file_->isFileValid()) {
      TAVO_ERROR("loadFromFile", "file [%s] not valid", path_.c_str());
      return;
    }
  } else if (!isReadOnly() && platform::isFileExist(rewritePath_)) {
    // Left by a rewrite that was finished but not cleaned up; no rewrite can
    // be under way while this process holds a lock on the store.
    RewriteFile::remove(rewritePath_);
  }

  bool trusted = false;
  bool needFullWriteback = false;
  // trusted receives whether the log may be decoded.
  checkDataValid(&trusted, &needFullWriteback);
  TAVO_INFO("loadFromFile",
            "loading [%s] with %zu actual size, file size %zu, InterProcess %d, meta info "
            "version:%u",
            tavoID_.c_str(), actualSize_, file_->getFileSize(), isInterProcess_ ? 1 : 0,
            metaInfo_->version);
  if (trusted && actualSize_ > 0) {
    TAVO_INFO("loadFromFile", "loading [%s] with crc %u sequence %u version %u", tavoID_.c_str(),
              crcDigest_, metaInfo_->sequence, metaInfo_->version);
    try {
      // decodeMap moves the new index in only when every record decoded; on a throw the index is
      // left as it was and the writer still resumes at actualSize_.
      RegionDecoder::decodeMap(index_.get(), region(), actualSize_);
    } catch (const std::exception& e) {
      const char* what = e.what();
      TAVO_ERROR("decodeOneMap", "%s", (what != nullptr && *what) ? what : "prepare encode fail");
    }
    resetWriterAt(actualSize_);
  } else if (isReadOnly()) {
    // Read-only with an untrusted log: start empty in memory and leave the files untouched.
    index_->clear();
    resetWriterAt(0);
    actualSize_ = 0;
  } else {
    // Resetting the files needs the exclusive lock; without it the store stays marked for reload.
    platform::InterProcessGuard guard(exclusiveProcessLock_.get());
    if (!guard.locked()) {
      clearMemoryCacheLocked(true);
      return;
    }
    // The upgrade may have let go of the shared lock for a moment; if another
    // process wrote meanwhile, resetting now would wipe its records.
    if (metaChangedOnDisk()) {
      loadFromFile();
      return;
    }
    index_->clear();
    resetWriterAt(0);
    // A nonempty rejected log is published as empty with a new sequence and synced, so other
    // processes drop their index; an empty one only has its size rewritten.
    if (actualSize_ > 0) {
      writeActualSize(0, 0, nullptr, true);
      syncLocked(TAVO_SYNC);
    } else {
      writeActualSize(0, 0, nullptr, false);
    }
  }
  TAVO_INFO("loadFromFile", "loaded [%s] with %zu key-values", tavoID_.c_str(), index_->size());
}

bool Tavo::metaChangedOnDisk() const {
  if (!metaFile_->isFileValid()) return false;
  const uint8_t* meta = metaFile_->getMemory();
  // Meta words at 0, 8 and 28 are the digest, sequence and actual size; any difference means
  // another process has published since this object last read them.
  return varint::loadLE32(meta + 0) != metaInfo_->crcDigest ||
         varint::loadLE32(meta + 8) != metaInfo_->sequence ||
         varint::loadLE32(meta + 28) != metaInfo_->actualSize;
}

bool Tavo::loadBeforeWrite() {
  checkLoadData();
  // True once the store is loaded, so a write can rely on the expiry switch.
  return !needLoadFromFile_;
}

void Tavo::checkLoadData() {
  // A pending load runs under the shared lock; if the lock cannot be had, the load stays pending.
  if (needLoadFromFile_) {
    platform::InterProcessGuard guard(sharedProcessLock_.get());
    if (guard.locked()) loadFromFile();
    return;
  }
  // Single-process stores skip the comparison: no other process writes.
  if (!isInterProcess_ || !metaFile_->isFileValid()) return;

  platform::InterProcessGuard guard(sharedProcessLock_.get());
  if (!guard.locked()) return;
  const uint8_t* meta = metaFile_->getMemory();
  const uint32_t crcDigest = varint::loadLE32(meta + 0);
  const uint32_t sequence = varint::loadLE32(meta + 8);
  if ((MetaInfo::loadRewriteCount(meta) & 1) != 0) {
    // The rewriting process died; our index may point into moved bytes.
    clearMemoryCacheLocked(false);
    loadFromFile();
  } else if (sequence != metaInfo_->sequence) {
    TAVO_INFO("checkLoadData", "[%s] oldSeq %u, newSeq %u", tavoID_.c_str(), metaInfo_->sequence,
              sequence);
    clearMemoryCacheLocked(false);
    loadFromFile();
  } else if (crcDigest != metaInfo_->crcDigest) {
    const size_t fileSize = file_->getFileSize();
    const size_t newFileSize = file_->getActualFileSize();
    if (fileSize != newFileSize) {
      TAVO_INFO("checkLoadData", "file size has changed [%s] from %zu to %zu", tavoID_.c_str(),
                fileSize, newFileSize);
      clearMemoryCacheLocked(false);
      loadFromFile();
    } else {
      partialLoadFromFile();
    }
  }
}

void Tavo::partialLoadFromFile() {
  if (!file_->isFileValid()) return;
  // Re-read to learn the published digest and size the tail must reach.
  metaInfo_->read(metaFile_->getMemory());
  const size_t oldActualSize = actualSize_;
  const size_t newActualSize = readActualSize();
  const size_t fileSize = file_->getFileSize();
  // Only growth that still fits the file is loaded as a tail; an equal or smaller size falls
  // through to a full reload.
  if (newActualSize > 0 && DataChecker::sizeFits(newActualSize, fileSize) &&
      newActualSize > oldActualSize) {
    const uint8_t* region = file_->getMemory() + 4;
    // Our running digest, extended over just the new bytes, must equal the published one: old size
    // 1000 and new size 1200 digest bytes 1000 to 1199, seeded with crcDigest_.
    const uint32_t crc =
        DataChecker::crc32(crcDigest_, region + oldActualSize, newActualSize - oldActualSize);
    if (crc == metaInfo_->crcDigest) {
      try {
        // Records decoded before a failure stay in the index.
        RegionDecoder::decodeTail(index_.get(), region, newActualSize, oldActualSize);
      } catch (const std::exception& e) {
        const char* what = e.what();
        TAVO_ERROR("partialLoadFromFile", "%s",
                   (what != nullptr && *what) ? what : "prepare encode fail");
      }
      actualSize_ = newActualSize;
      crcDigest_ = crc;
      resetWriterAt(actualSize_);
      hasFullWriteback_ = false;
      return;
    }
    TAVO_ERROR("partialLoadFromFile", "m_crcDigest[%u] != m_metaInfo->m_crcDigest[%u]", crc,
               metaInfo_->crcDigest);
  }
  clearMemoryCacheLocked(false);
  loadFromFile();
}

void Tavo::oldStyleWriteActualSize(size_t size) {
  if (!file_->isFileValid()) return;
  // The data file's first 4 bytes carry the log size as well as the meta file.
  varint::storeLE32(file_->getMemory(), static_cast<uint32_t>(size));
}

bool Tavo::writeActualSize(size_t size, uint32_t crcDigest, const void* iv, bool increaseSequence) {
  // Without the meta record nothing is published, so nothing is written.
  if (!metaFile_->isFileValid() || isReadOnly()) {
    TAVO_ERROR("writeActualSize", "[%s] cannot write meta file [%s]: size %zu not published",
               tavoID_.c_str(), crcPath_.c_str(), size);
    return false;
  }
  oldStyleWriteActualSize(size);
  // The size word above must be in place before the meta record changes.
  std::atomic_thread_fence(std::memory_order_release);

  bool needsFullWrite = false;
  actualSize_ = size;
  crcDigest_ = crcDigest;
  metaInfo_->actualSize = static_cast<uint32_t>(size);
  metaInfo_->crcDigest = crcDigest;
  // Each raise of the meta version forces a write of the whole record; otherwise only the digest
  // and size words change.
  if (metaInfo_->version == MetaVersionDefault) {
    metaInfo_->version = MetaVersionSequence;
    needsFullWrite = true;
  }
  if (iv != nullptr) {
    memcpy(metaInfo_->iv, iv, MetaInfo::kIVSize);
    metaInfo_->version = std::max<uint32_t>(metaInfo_->version, MetaVersionRandomIV);
    needsFullWrite = true;
  }
  // A new sequence also records this size and digest as the last confirmed ones.
  if (increaseSequence) {
    metaInfo_->sequence++;
    metaInfo_->lastActualSize = static_cast<uint32_t>(size);
    metaInfo_->lastActualCRC = crcDigest;
    metaInfo_->version = std::max<uint32_t>(metaInfo_->version, MetaVersionActualSize);
    needsFullWrite = true;
    TAVO_INFO("writeActualSize", "[%s] increase sequence to %u, crc %u, actualSize %u",
              tavoID_.c_str(), metaInfo_->sequence, metaInfo_->crcDigest, metaInfo_->actualSize);
  }
  // Every publish lifts a lower version to MetaVersionFlag, with flags cleared.
  if (metaInfo_->version < MetaVersionFlag) {
    metaInfo_->flags = 0;
    metaInfo_->version = MetaVersionFlag;
    needsFullWrite = true;
  }
  if (needsFullWrite) {
    metaInfo_->write(metaFile_->getMemory());
  } else {
    metaInfo_->writeCRCAndActualSizeOnly(metaFile_->getMemory());
  }
  return true;
}

// ---------------------------------------------------------------------------
// reads

bool Tavo::getDataWithoutMTimeForKey(const std::string& key, const uint8_t** data, size_t* size) {
  *data = nullptr;
  *size = 0;
  checkLoadData();
  if (!file_->isFileValid()) return false;
  EntryLocation location;
  if (!index_->find(region(), actualSize_, key, &location)) return false;
  const uint8_t* value = region() + location.offset + location.headerSize;
  size_t length = location.valueLength;
  // With expiry on, a value's last 4 bytes are its due time: 0 never expires and a time still
  // ahead keeps the key. A due time of 500 read at time 600 removes the key.
  if (enableKeyExpire_ && length >= 4) {
    const uint32_t dueDate = varint::loadLE32(value + length - 4);
    if (dueDate == 0 || dueDate > now()) {
      length -= 4;
    } else {
      TAVO_INFO("getDataWithoutMTimeForKey", "deleting expired key [%s] in tavo [%s], due date %u",
                key.c_str(), tavoID_.c_str(), dueDate);
      // On a read-only store the removal is refused, but the key still reads as absent.
      removeValueLocked(key);
      return false;
    }
  }
  // A zero-length value is a deletion record (doRemoveKey appends one with no data), so it reads
  // as absent.
  if (length == 0) return false;
  *data = value;
  *size = length;
  return true;
}

// A writer in another process holds the exclusive file lock and changes the
// meta page before and after anything that moves published bytes (the rewrite
// count goes odd, then the sequence and the count change), and publishes
// appends through the digest and size; appends never touch published bytes,
// and no process shrinks a file another one maps. So when the meta page reads
// as this process last left it, the index and the bytes it points to are
// current; reading the page again after the copy catches a rewrite that
// started meanwhile.
template <typename Copy>
Tavo::UnlockedRead Tavo::readWithoutFileLock(const std::string& key, Copy copy) {
  // Expiry needs the due-time check and a possible removal, and only the locked path does those.
  if (needLoadFromFile_ || enableKeyExpire_ || !file_->isFileValid()) {
    return UnlockedRead::kNeedsLock;
  }
  if (!isInterProcess_) {
    // No other process: the index is always current.
    EntryLocation found;
    if (!index_->find(region(), actualSize_, key, &found)) return UnlockedRead::kAbsent;
    return copy(region() + found.offset + found.headerSize, found.valueLength)
               ? UnlockedRead::kFound
               : UnlockedRead::kNeedsLock;
  }
  if (!metaFile_->isFileValid()) return UnlockedRead::kNeedsLock;
  const uint8_t* meta = metaFile_->getMemory();
  const uint32_t count = MetaInfo::loadRewriteCount(meta);
  const uint32_t sequence = varint::loadLE32(meta + 8);
  // A rewrite under way or any change to the sequence, digest or size since this object loaded
  // sends the read to the locked path.
  if ((count & 1) != 0 || sequence != metaInfo_->sequence ||
      varint::loadLE32(meta + 0) != metaInfo_->crcDigest ||
      varint::loadLE32(meta + 28) != actualSize_) {
    return UnlockedRead::kNeedsLock;
  }
  UnlockedRead result = UnlockedRead::kAbsent;
  EntryLocation found;
  if (index_->find(region(), actualSize_, key, &found)) {
    const uint8_t* value = region() + found.offset + found.headerSize;
    result = copy(value, found.valueLength) ? UnlockedRead::kFound : UnlockedRead::kNeedsLock;
  }
  // The fence keeps the copy ahead of the second look at count and sequence, so a rewrite that
  // began during the copy is caught.
  std::atomic_thread_fence(std::memory_order_acquire);
  if (MetaInfo::loadRewriteCount(meta) != count || varint::loadLE32(meta + 8) != sequence) {
    return UnlockedRead::kNeedsLock;
  }
  return result;
}

template <typename T, typename Read>
T Tavo::getScalar(const char* operation, const std::string& key, T defaultValue, bool* hasValue,
                  Read read) {
  if (hasValue != nullptr) *hasValue = false;
  if (refusedAfterFork(operation)) return defaultValue;
  if (key.empty()) return defaultValue;
  StoreLock guard(&lock_);
  T unlocked = defaultValue;
  // The callback decodes into a local and reports false when decoding fails, which sends the read
  // down the locked path.
  const UnlockedRead quick =
      readWithoutFileLock(key, [&unlocked, &read](const uint8_t* data, size_t size) {
        try {
          RecordReader reader(data, size);
          unlocked = read(reader);
          return true;
        } catch (const std::exception&) {
          return false;  // the locked path says why
        }
      });
  // A mapping fault during the unlocked copy discards its result and marks the store for reload;
  // the locked path below then reloads it.
  if (quick != UnlockedRead::kNeedsLock && !mappingFaulted(operation)) {
    if (quick == UnlockedRead::kFound && hasValue != nullptr) *hasValue = true;
    return quick == UnlockedRead::kFound ? unlocked : defaultValue;
  }
  platform::InterProcessGuard processGuard(sharedProcessLock_.get());
  if (!processGuard.locked()) return defaultValue;
  try {
    const uint8_t* data = nullptr;
    size_t size = 0;
    // getDataWithoutMTimeForKey runs checkLoadData first, so the lookup uses an index that is
    // current under the shared lock.
    if (!getDataWithoutMTimeForKey(key, &data, &size)) return defaultValue;
    RecordReader reader(data, size);
    T value = read(reader);
    // Checked after decoding: if the file was cut short while mapped, the decoded value is thrown
    // away.
    if (mappingFaulted(operation)) return defaultValue;
    if (hasValue != nullptr) *hasValue = true;
    return value;
  } catch (const std::exception& e) {
    TAVO_ERROR(operation, "%s", *e.what() ? e.what() : "decode fail");
  }
  return defaultValue;
}

bool Tavo::getBool(const std::string& key, bool defaultValue, bool* hasValue) {
  return getScalar("getBool", key, defaultValue, hasValue,
                   [](RecordReader& reader) { return reader.readBool(); });
}

int32_t Tavo::getInt32(const std::string& key, int32_t defaultValue, bool* hasValue) {
  return getScalar("getInt32", key, defaultValue, hasValue,
                   [](RecordReader& reader) { return reader.readInt32(); });
}

double Tavo::getDouble(const std::string& key, double defaultValue, bool* hasValue) {
  return getScalar("getDouble", key, defaultValue, hasValue,
                   [](RecordReader& reader) { return reader.readDouble(); });
}

bool Tavo::getString(const std::string& key, std::string& result, bool inplaceModification) {
  if (refusedAfterFork("getString")) return false;
  if (key.empty()) return false;
  StoreLock guard(&lock_);
  std::string unlocked;
  const UnlockedRead quick =
      readWithoutFileLock(key, [&unlocked](const uint8_t* data, size_t size) {
        try {
          RecordReader reader(data, size);
          const uint32_t length = reader.readLength();
          // The string's bytes follow its length prefix and start at the reader's position.
          unlocked.assign(reinterpret_cast<const char*>(data + reader.position()), length);
          return true;
        } catch (const std::exception&) {
          return false;
        }
      });
  // Faults are checked only when the quick path answered; a fault sends both answers to the locked
  // path.
  const bool faulted = quick != UnlockedRead::kNeedsLock && mappingFaulted("getString");
  if (quick == UnlockedRead::kAbsent && !faulted) return false;
  if (quick == UnlockedRead::kFound && !faulted) {
    // inplaceModification copies into result's own buffer; otherwise the local string is moved in.
    if (inplaceModification) {
      result.assign(unlocked);
    } else {
      result = std::move(unlocked);
    }
    return true;
  }
  platform::InterProcessGuard processGuard(sharedProcessLock_.get());
  if (!processGuard.locked()) return false;
  try {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!getDataWithoutMTimeForKey(key, &data, &size)) return false;
    RecordReader reader(data, size);
    const uint32_t length = reader.readLength();
    const char* bytes = reinterpret_cast<const char*>(data + reader.position());
    if (inplaceModification) {
      // Resizing reuses result's existing buffer when it is big enough.
      result.resize(length);
      if (length > 0) memcpy(&result[0], bytes, length);
    } else {
      result = std::string(bytes, length);
    }
    if (!mappingFaulted("getString")) return true;
    result.clear();
    return false;
  } catch (const std::exception& e) {
    TAVO_ERROR("getString", "%s", *e.what() ? e.what() : "decode fail");
  }
  return false;
}

std::vector<uint8_t> Tavo::getBytes(const std::string& key) {
  if (refusedAfterFork("getBytes")) return {};
  if (key.empty()) return {};
  StoreLock guard(&lock_);
  // Byte values have no unlocked path: they are always read under the shared lock.
  platform::InterProcessGuard processGuard(sharedProcessLock_.get());
  if (!processGuard.locked()) return {};
  try {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!getDataWithoutMTimeForKey(key, &data, &size)) return {};
    RecordReader reader(data, size);
    std::vector<uint8_t> value = reader.readBytes();
    if (mappingFaulted("getBytes")) return {};
    return value;
  } catch (const std::exception& e) {
    TAVO_ERROR("getBytes", "%s", *e.what() ? e.what() : "decode fail");
  }
  return {};
}

bool Tavo::getRawValue(const std::string& key, std::string* raw) {
  raw->clear();
  if (refusedAfterFork("getRawValue")) return false;
  if (key.empty()) return false;
  StoreLock guard(&lock_);
  platform::InterProcessGuard processGuard(sharedProcessLock_.get());
  if (!processGuard.locked()) return false;
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!getDataWithoutMTimeForKey(key, &data, &size)) return false;
  // The raw value still carries its encoding, such as a string's length prefix; with expiry on,
  // the due time is already cut off.
  raw->assign(reinterpret_cast<const char*>(data), size);
  if (!mappingFaulted("getRawValue")) return true;
  raw->clear();
  return false;
}

bool Tavo::containsKey(const std::string& key) {
  if (refusedAfterFork("containsKey")) return false;
  StoreLock guard(&lock_);
  // Presence only: the callback copies nothing.
  const UnlockedRead quick = readWithoutFileLock(key, [](const uint8_t*, size_t) { return true; });
  if (quick != UnlockedRead::kNeedsLock && !mappingFaulted("containsKey")) {
    return quick == UnlockedRead::kFound;
  }
  platform::InterProcessGuard processGuard(sharedProcessLock_.get());
  if (!processGuard.locked()) return false;
  checkLoadData();
  // Without expiry a lookup suffices; with it the due time must be checked and may remove the key.
  if (!enableKeyExpire_) {
    EntryLocation location;
    const bool found = file_->isFileValid() && index_->find(region(), actualSize_, key, &location);
    return !mappingFaulted("containsKey") && found;
  }
  const uint8_t* data = nullptr;
  size_t size = 0;
  return getDataWithoutMTimeForKey(key, &data, &size);
}

std::vector<std::string> Tavo::allKeys() {
  if (refusedAfterFork("allKeys")) return {};
  StoreLock guard(&lock_);
  platform::InterProcessGuard processGuard(sharedProcessLock_.get());
  if (!processGuard.locked()) return {};
  checkLoadData();
  std::vector<std::string> keys;
  if (!file_->isFileValid()) return keys;
  keys.reserve(index_->size());
  for (const TavoIndex::Entry& entry : index_->entries(region(), actualSize_)) {
    keys.emplace_back(TavoIndex::keyAt(region(), entry.location));
  }
  // A fault empties the list rather than return keys read from a file that was cut short.
  if (mappingFaulted("allKeys")) keys.clear();
  return keys;
}

size_t Tavo::count() {
  if (refusedAfterFork("count")) return 0;
  StoreLock guard(&lock_);
  platform::InterProcessGuard processGuard(sharedProcessLock_.get());
  if (!processGuard.locked()) return 0;
  checkLoadData();
  return index_->size();
}

size_t Tavo::totalSize() {
  if (refusedAfterFork("totalSize")) return 0;
  StoreLock guard(&lock_);
  platform::InterProcessGuard processGuard(sharedProcessLock_.get());
  if (!processGuard.locked()) return 0;
  checkLoadData();
  // The mapped file size, which includes the size word and any space not yet used by the log.
  return file_->getFileSize();
}

size_t Tavo::actualSize() {
  if (refusedAfterFork("actualSize")) return 0;
  StoreLock guard(&lock_);
  platform::InterProcessGuard processGuard(sharedProcessLock_.get());
  if (!processGuard.locked()) return 0;
  checkLoadData();
  return actualSize_;
}

TavoStat Tavo::stat() {
  if (refusedAfterFork("stat")) return {};
  StoreLock guard(&lock_);
  platform::InterProcessGuard processGuard(sharedProcessLock_.get());
  if (!processGuard.locked()) return {};
  checkLoadData();
  TavoStat result;
  MetaInfo meta = *metaInfo_;
  // A copy refreshed from the meta page, so stat shows the record as it is on disk without
  // changing the cached one.
  if (metaFile_->isFileValid()) meta.read(metaFile_->getMemory());
  result.fileSize = file_->getFileSize();
  result.actualSize = actualSize_;
  result.crcDigest = meta.crcDigest;
  result.version = meta.version;
  result.sequence = meta.sequence;
  result.lastActualSize = meta.lastActualSize;
  result.lastActualCRC = meta.lastActualCRC;
  result.flags = meta.flags;
  result.keyCount = index_->size();
  result.indexBytes = index_->memoryBytes();
  return result;
}

// ---------------------------------------------------------------------------
// writes

bool Tavo::setBool(bool value, const std::string& key) {
  if (refusedAfterFork("setBool")) return false;
  if (key.empty()) return false;
  StoreLock guard(&lock_);
  // The expiry switch is only known once loaded.
  if (needLoadFromFile_ && !loadBeforeWrite()) return false;
  ValueBuffer buffer;
  buffer.writer().writeBool(value);
  // The 4-byte due word that reads check follows the encoded value.
  if (enableKeyExpire_) buffer.writer().writeRawLittleEndian32(expiredInSeconds_);
  return setDataForKey(buffer.data(), buffer.size(), key, false);
}

bool Tavo::setInt32(int32_t value, const std::string& key) {
  if (refusedAfterFork("setInt32")) return false;
  if (key.empty()) return false;
  StoreLock guard(&lock_);
  // The expiry switch is only known once loaded.
  if (needLoadFromFile_ && !loadBeforeWrite()) return false;
  ValueBuffer buffer;
  buffer.writer().writeInt32(value);
  if (enableKeyExpire_) buffer.writer().writeRawLittleEndian32(expiredInSeconds_);
  return setDataForKey(buffer.data(), buffer.size(), key, false);
}

bool Tavo::setDouble(double value, const std::string& key) {
  if (refusedAfterFork("setDouble")) return false;
  if (key.empty()) return false;
  StoreLock guard(&lock_);
  // The expiry switch is only known once loaded.
  if (needLoadFromFile_ && !loadBeforeWrite()) return false;
  ValueBuffer buffer;
  buffer.writer().writeDouble(value);
  if (enableKeyExpire_) buffer.writer().writeRawLittleEndian32(expiredInSeconds_);
  return setDataForKey(buffer.data(), buffer.size(), key, false);
}

bool Tavo::setString(const std::string& value, const std::string& key) {
  return setBytes(value.data(), value.size(), key);
}

bool Tavo::setBytes(const void* data, size_t size, const std::string& key) {
  if (refusedAfterFork("setBytes")) return false;
  if (key.empty()) return false;
  StoreLock guard(&lock_);
  // The expiry switch is only known once loaded.
  if (needLoadFromFile_ && !loadBeforeWrite()) return false;
  if (!enableKeyExpire_) {
    // Without expiry the bytes go in unwrapped, and the append adds their length prefix.
    return setDataForKey(static_cast<const uint8_t*>(data), size, key, true);
  }
  if (size == 0) return false;
  // Length prefix, data and due word are built here, so the append takes them as they are: a
  // 5-byte value needs 1 + 5 + 4 = 10 bytes.
  std::vector<uint8_t> value(varint::computeRawVarint32Size(static_cast<uint32_t>(size)) + size +
                             4);
  RecordWriter writer(value.data(), value.size());
  writer.writeData(data, size);
  writer.writeRawLittleEndian32(expiredInSeconds_);
  return setDataForKey(value.data(), value.size(), key, false);
}

bool Tavo::setDataForKey(const uint8_t* data, size_t size, const std::string& key, bool isWrapped) {
  // Empty unwrapped data is refused because a zero-length value is how deletions are stored;
  // wrapped empty data still has its length prefix.
  if (key.empty() || (size == 0 && !isWrapped)) return false;
  if (refuseWrite("setDataForKey")) return false;
  // Called before taking the lock, so a pause owed to waiting processes happens while this process
  // holds nothing of the file.
  giveWayToWaiter();
  platform::InterProcessGuard processGuard(exclusiveProcessLock_.get());
  if (!processGuard.locked()) return false;
  // Loading under the exclusive lock makes the append land at the current end of the log.
  checkLoadData();
  EntryLocation location;
  if (!doAppendDataWithKey(data, size, reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                           isWrapped, &location)) {
    return false;
  }
  // Making room may have rewritten the index (and dropped expired keys), so
  // the slot is looked up only now.
  index_->put(region(), actualSize_, location);
  hasFullWriteback_ = false;
  // Also runs when the store is single-process, where it returns at once.
  keepWriteLock();
  return true;
}

bool Tavo::doAppendDataWithKey(const uint8_t* data, size_t size, const uint8_t* keyData,
                               size_t keyLength, bool isWrapped, EntryLocation* location) {
  // The key limit keeps the header within the 16-bit headerSize: at most 3 + 65525 + 5 = 65533
  // bytes.
  if (keyLength > 0xffff - 10 || size > 0x7fffffff) {
    TAVO_ERROR("doAppendDataWithKey", "[%s] record too large, key %zu bytes, value %zu bytes",
               tavoID_.c_str(), keyLength, size);
    return false;
  }
  // Wrapped values gain a varint length prefix: a 300-byte string under key "abc" has valueLength
  // 302, header 1 + 3 + 2 = 6 and record size 308.
  const size_t valueLength =
      isWrapped ? size + varint::computeRawVarint32Size(static_cast<uint32_t>(size)) : size;
  const size_t headerSize = varint::computeRawVarint32Size(static_cast<uint32_t>(keyLength)) +
                            keyLength +
                            varint::computeRawVarint32Size(static_cast<uint32_t>(valueLength));
  const size_t recordSize = headerSize + valueLength;

  platform::InterProcessGuard processGuard(exclusiveProcessLock_.get());
  if (!processGuard.locked()) return false;
  // ensureMemorySize may rewrite the log, so oldSize is read only after it.
  if (!ensureMemorySize(recordSize) || !file_->isFileValid() || !output_) return false;
  const size_t oldSize = actualSize_;
  // The published size travels in 32-bit words, which is why the log stops short of 4 GiB.
  if (oldSize + recordSize > 0xffffffffULL - 4) {
    TAVO_ERROR("doAppendDataWithKey", "[%s] log would pass 4 GiB", tavoID_.c_str());
    return false;
  }
  try {
    output_->writeRawVarint32(static_cast<uint32_t>(keyLength));
    output_->writeRawData(keyData, keyLength);
    output_->writeRawVarint32(static_cast<uint32_t>(valueLength));
    if (isWrapped) output_->writeRawVarint32(static_cast<uint32_t>(size));
    output_->writeRawData(data, size);
  } catch (const std::exception& e) {
    TAVO_ERROR("doAppendDataWithKey", "%s", *e.what() ? e.what() : "append fail");
    // The writer is rewound, so a partial record is overwritten by the next append; it was never
    // published because the size did not change.
    output_->setPosition(oldSize);
    return false;
  }
  // The digest chains from the previous one over the new record's bytes only.
  const uint32_t crc = DataChecker::crc32(crcDigest_, file_->getMemory() + 4 + oldSize, recordSize);
  // A record written where the file no longer reaches is not published.
  if (mappingFaulted("doAppendDataWithKey")) return false;
  if (!writeActualSize(oldSize + recordSize, crc, nullptr, false)) {
    output_->setPosition(oldSize);
    return false;
  }

  // The location is filled in only after the record is published.
  location->offset = static_cast<uint32_t>(oldSize);
  location->keyLength = static_cast<uint16_t>(keyLength);
  location->valueLength = static_cast<uint32_t>(valueLength);
  location->headerSize = static_cast<uint16_t>(headerSize);
  return true;
}

bool Tavo::doRemoveKey(const std::string& key) {
  EntryLocation existing;
  // A key missing from the index writes nothing and reports false.
  if (!file_->isFileValid() || !index_->find(region(), actualSize_, key, &existing)) return false;
  hasFullWriteback_ = false;
  EntryLocation location;
  // The deletion record is the key with an empty unwrapped value.
  if (!doAppendDataWithKey(nullptr, 0, reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                           false, &location)) {
    return false;
  }
  // The index loses the key only after the deletion record is published, so a failed append leaves
  // index and files in step.
  index_->erase(region(), actualSize_, key);
  return true;
}

void Tavo::removeValueForKey(const std::string& key) {
  if (refusedAfterFork("removeValueForKey")) return;
  StoreLock guard(&lock_);
  removeValueLocked(key);
}

void Tavo::removeValueLocked(const std::string& key) {
  if (key.empty()) return;
  if (refuseWrite("removeValueForKey")) return;
  giveWayToWaiter();
  platform::InterProcessGuard processGuard(exclusiveProcessLock_.get());
  if (!processGuard.locked()) return;
  checkLoadData();
  if (doRemoveKey(key)) keepWriteLock();
}

void Tavo::removeValuesForKeys(const std::vector<std::string>& keys) {
  if (refusedAfterFork("removeValuesForKeys")) return;
  if (keys.empty()) return;
  StoreLock guard(&lock_);
  // One key costs a single deletion record; several are dropped from the index and the whole log
  // is rewritten once.
  if (keys.size() == 1) {
    removeValueLocked(keys[0]);
    return;
  }
  if (refuseWrite("removeValuesForKeys")) return;
  giveWayToWaiter();
  platform::InterProcessGuard processGuard(exclusiveProcessLock_.get());
  if (!processGuard.locked()) return;
  checkLoadData();
  size_t deleted = 0;
  if (file_->isFileValid()) {
    // Only keys that were present count toward the rewrite.
    for (const auto& key : keys) deleted += index_->erase(region(), actualSize_, key) ? 1 : 0;
  }
  if (deleted > 0) {
    hasFullWriteback_ = false;
    if (!fullWriteback()) {
      // The keys are still in the files: the index must say so again.
      TAVO_ERROR("removeValuesForKeys", "[%s] rewrite failed, %zu keys not removed",
                 tavoID_.c_str(), deleted);
      clearMemoryCacheLocked(false);
      return;
    }
    keepWriteLock();
  }
}

// ---------------------------------------------------------------------------
// small maintenance

void Tavo::clearMemoryCache(bool keepSpace) {
  if (refusedAfterFork("clearMemoryCache")) return;
  StoreLock guard(&lock_);
  clearMemoryCacheLocked(keepSpace);
}

void Tavo::clearMemoryCacheLocked(bool keepSpace) {
  // Nothing is loaded, so there is nothing to drop.
  if (needLoadFromFile_) return;
  TAVO_INFO("clearMemoryCache", "clearMemoryCache [%s]", tavoID_.c_str());
  needLoadFromFile_ = true;
  hasFullWriteback_ = false;
  index_->clear();
  output_.reset();
  // keepSpace keeps the mapping; otherwise it is dropped and remade by the next load.
  if (!keepSpace) file_->clearMemoryCache();
  actualSize_ = 0;
  metaInfo_->crcDigest = 0;
}

void Tavo::sync(TavoSyncFlag flag) {
  if (refusedAfterFork("sync")) return;
  StoreLock guard(&lock_);
  syncLocked(flag);
}

void Tavo::syncLocked(TavoSyncFlag flag) {
  TAVO_INFO("sync", "Tavo::sync, SyncFlag = %d", static_cast<int>(flag));
  // An unloaded or unmapped store has nothing of its own to flush.
  if (needLoadFromFile_ || !file_->isFileValid()) return;
  platform::InterProcessGuard processGuard(exclusiveProcessLock_.get());
  if (!processGuard.locked()) return;
  // The flag is cast straight across, so both enums must keep the same values.
  file_->msync(static_cast<platform::SyncFlag>(flag));
  metaFile_->msync(static_cast<platform::SyncFlag>(flag));
}

void Tavo::keepWriteLock() {
  if (!keeper_) return;
  // Others are waiting: let go now and note the ended-waits count, so the next write can give one
  // of them a moment to take the lock.
  if (othersWaitForLock()) {
    dropKeptWriteLock();
    handedOver_ = true;
    waitsEndedAtHandOver_ = MetaInfo::loadWaitsEnded(metaFile_->getMemory());
    return;
  }
  writesSinceTick_++;
  if (keepsWriteLock_) {
    // A lock kept for 10 ms or more is let go, and the next write pauses first.
    if (steadyNowMs() - keptSinceMs_ >= kMaxKeptMs) dropLongKeptWriteLock();
    return;
  }
  // The write's own hold is still on: this only counts.
  if (!fileLock_->lock(platform::kExclusiveLockType)) return;
  keepsWriteLock_ = true;
  keptSinceMs_ = steadyNowMs();
  // The keeper starts ticking so that an idle lock is let go.
  keeper_->kept();
}

void Tavo::dropLongKeptWriteLock() {
  dropKeptWriteLock();
  pauseUntil_ = std::chrono::steady_clock::now() + kPauseAfterKeep;
}

void Tavo::giveWayToWaiter() {
  // A default time point means no pause is owed.
  if (pauseUntil_ != std::chrono::steady_clock::time_point()) {
    if (std::chrono::steady_clock::now() < pauseUntil_) std::this_thread::sleep_until(pauseUntil_);
    pauseUntil_ = std::chrono::steady_clock::time_point();
  }
  if (!handedOver_) return;
  handedOver_ = false;
  // After a hand-over, wait at most 2 ms, polling every 100 µs, until a wait ends, no one waits
  // any more, or the meta file is gone.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
  while (metaFile_->isFileValid() &&
         MetaInfo::loadWaitsEnded(metaFile_->getMemory()) == waitsEndedAtHandOver_ &&
         othersWaitForLock() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

void Tavo::dropKeptWriteLock() {
  // The counter is reset even when no lock was kept.
  writesSinceTick_ = 0;
  if (!keepsWriteLock_) return;
  keepsWriteLock_ = false;
  fileLock_->unlock(platform::kExclusiveLockType);
}

// Called by the keeper; true keeps the lock for another tick. It is kept only when writes happened
// since the last tick and no one waits, so a tick with no writes lets it go.
bool Tavo::tickKeptWriteLock() {
  StoreLock guard(&lock_);
  if (!keepsWriteLock_) return false;
  if (steadyNowMs() - keptSinceMs_ >= kMaxKeptMs) {
    dropLongKeptWriteLock();
    return false;
  }
  if (writesSinceTick_ > 0 && !othersWaitForLock()) {
    writesSinceTick_ = 0;
    return true;
  }
  dropKeptWriteLock();
  return false;
}

bool Tavo::othersWaitForLock() {
  if (!metaFile_->isFileValid()) return false;
  const uint8_t* meta = metaFile_->getMemory();
  const uint32_t waiting = MetaInfo::loadWaiterCount(meta);
  // Waits up to ignoredWaiters_ belong to processes taken as dead; when the count falls to or
  // below that mark, the mark follows it down.
  if (waiting <= ignoredWaiters_) {
    ignoredWaiters_ = waiting;
    suspectingWaiters_ = false;
    return false;
  }
  // A live waiter gets the lock soon after it is let go; a count that stands
  // for a second while no wait ends belongs to processes that died waiting.
  const uint32_t waitsEnded = MetaInfo::loadWaitsEnded(meta);
  const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  // The one-second watch starts, or starts over whenever some wait has ended since.
  if (!suspectingWaiters_ || waitsEnded != waitsEndedWhenSuspected_) {
    suspectingWaiters_ = true;
    waitsEndedWhenSuspected_ = waitsEnded;
    suspectedSinceMs_ = nowMs;
  } else if (nowMs - suspectedSinceMs_ > 1000) {
    TAVO_INFO("othersWaitForLock", "[%s] ignoring %u waits for the file lock that never ended",
              tavoID_.c_str(), waiting - ignoredWaiters_);
    // The mark rises to the current count, so these waits no longer make this process let go.
    ignoredWaiters_ = waiting;
    suspectingWaiters_ = false;
    return false;
  }
  return true;
}

void Tavo::countLockWait(int delta) {
  if (delta > 0) {
    // A wait is counted only when the meta file is writable; waitCounted_ makes each end match a
    // counted start.
    waitCounted_ = metaFile_->isFileValid() && !metaFile_->isReadOnly();
    if (waitCounted_) MetaInfo::startWait(metaFile_->getMemory());
  } else if (waitCounted_) {
    waitCounted_ = false;
    MetaInfo::endWait(metaFile_->getMemory());
  }
}

void Tavo::lock() {
  if (refusedAfterFork("lock")) return;
  StoreLock guard(&lock_);
  if (refuseWrite("lock")) return;
  // The exclusive process lock stays held across calls until unlock; with single-process mode the
  // lock is disabled and this takes nothing.
  exclusiveProcessLock_->lock();
}

void Tavo::unlock() {
  if (refusedAfterFork("unlock")) return;
  StoreLock guard(&lock_);
  if (isReadOnly()) return;
  exclusiveProcessLock_->unlock();
}

// ---------------------------------------------------------------------------
// checking files without opening the store

bool Tavo::checkFiles(const std::string& tavoID, std::string* why) {
  std::string scratch;
  // A local string stands in, so every check below can write its reason.
  if (why == nullptr) why = &scratch;
  why->clear();
  if (tavoID.empty()) {
    *why = "empty store ID\n";
    return false;
  }
  if (const char* refused = StorePath::refusedID(tavoID)) {
    *why = std::string("store ID refused: ") + refused + "\n";
    return false;
  }
  const std::string dataPath = dataPathForID(tavoID);
  const std::string metaPath = StorePath::metaPath(dataPath);
  // A writer in another process publishes its bytes and the meta words
  // together only to holders of the lock; never create a missing meta file.
  platform::DiskFile metaHandle(metaPath);
  // A missing meta file is not opened, so it is never created here.
  if (platform::isFileExist(metaPath)) metaHandle.open();
  platform::ProcessFileLock metaLock(&metaHandle);
  std::string gaveUp;
  metaLock.setWaitLimit([] { return g_lockWaitLimitMs.load(); },
                        [&gaveUp](int waitedMs, int64_t holder) {
                          gaveUp = "gave up waiting " + std::to_string(waitedMs) +
                                   " ms for the file lock, held by process " +
                                   (holder > 0 ? std::to_string(holder) : "unknown") + "\n";
                        });
  // The lock is held until return; gaveUp is set only when the wait limit ran out.
  platform::ProcessLockGuard guard(&metaLock, platform::kSharedLockType);
  if (!gaveUp.empty()) {
    *why = gaveUp;
    return false;
  }
  std::string data;
  std::string meta;
  if (!platform::readFile(dataPath, &data)) {
    *why = "cannot read " + dataPath + "\n";
    return false;
  }
  if (!platform::readFile(metaPath, &meta)) {
    *why = "cannot read " + metaPath + "\n";
    return false;
  }
  bool trusted = true;
  // A short meta file is padded with zeros so a whole record can be read, and the result is then
  // untrusted.
  if (meta.size() < MetaInfo::kRecordSize) {
    *why += "meta file holds " + std::to_string(meta.size()) + " bytes, less than a record\n";
    meta.resize(MetaInfo::kRecordSize, '\0');
    trusted = false;
  }
  if (data.size() < 4) {
    *why += "data file holds " + std::to_string(data.size()) + " bytes, less than a size word\n";
    data.resize(4, '\0');
    trusted = false;
  }
  MetaInfo info;
  info.read(reinterpret_cast<const uint8_t*>(meta.data()));
  // The rewrite count is read only when the file holds its word.
  if (meta.size() >= MetaInfo::kRewriteCountOffset + 4 &&
      (MetaInfo::loadRewriteCount(reinterpret_cast<const uint8_t*>(meta.data())) & 1) != 0) {
    *why += "a rewrite of the log was left unfinished; the next open of the store finishes it\n";
    trusted = false;
  }
  // A doubtful version is handled as a load would handle it, but the files count as untrusted.
  if (info.version > MetaVersionHolder) {
    *why += "meta version " + std::to_string(info.version) + " is in a doubtful state\n";
    info.version = MetaVersionActualSize;
    info.flags = 0;
    trusted = false;
  }
  const auto* file = reinterpret_cast<const uint8_t*>(data.data());
  DataCheckResult result = DataChecker::check(file, data.size(), info, tavoID, why);
  // Any decision but current fails, including those a load would repair.
  if (result.decision != kDataCheckCurrent) return false;
  if (result.actualSize > 0) {
    try {
      TavoIndex index;
      // Decoded into a throwaway index only to prove that the log parses.
      RegionDecoder::decodeMap(&index, file + 4, result.actualSize);
    } catch (const std::exception& e) {
      *why += std::string("log does not decode: ") + e.what() + "\n";
      return false;
    }
  }
  // True only when none of the checks above left a doubt.
  return trusted;
}
