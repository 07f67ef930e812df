// Making room, compaction, clear-all, trim and the expiry filter.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/disk_file.h"
#include "platform/memory_file.h"
#include "platform/process_file_lock.h"
#include "platform/thread_lock.h"
#include "tavo/core/data_checker.h"
#include "tavo/core/growth_rule.h"
#include "tavo/core/meta_info.h"
#include "tavo/core/record_writer.h"
#include "tavo/core/rewrite_file.h"
#include "tavo/core/store_lock.h"
#include "tavo/core/tavo.h"
#include "tavo/core/tavo_index.h"
#include "tavo/core/tavo_log.h"
#include "tavo/core/varint.h"

namespace {

const uint8_t kSizePlaceholder[4] = {0xff, 0xff, 0xff, 0x07};

void randomIV(uint8_t* iv) {
  srand(static_cast<unsigned>(time(nullptr)));
  for (size_t i = 0; i < MetaInfo::kIVSize; i += 4) {
    // NOLINTNEXTLINE(cert-msc30-c,cert-msc50-cpp) the field is never read back
    varint::storeLE32(iv + i, static_cast<uint32_t>(rand()));
  }
}

// Sorts (offset << 32 | slot) items by offset, a digit of the offset at a
// time: a compaction sorts every live key, and this costs a few passes over
// them where a comparison sort costs a dozen or more.
void sortByOffset(std::vector<uint64_t>* items) {
  constexpr size_t kDigitBits = 11;
  constexpr size_t kBuckets = size_t{1} << kDigitBits;
  if (items->size() < 256) {
    std::sort(items->begin(), items->end());
    return;
  }
  uint64_t largest = 0;
  for (const uint64_t item : *items) largest = std::max(largest, item);
  std::vector<uint64_t> other(items->size());
  std::vector<size_t> starts(kBuckets);
  // Each slot number appears once, so equal offsets never occur and the
  // order of the low half needs no pass of its own.
  for (size_t shift = 32; shift < 64 && (largest >> shift) != 0; shift += kDigitBits) {
    std::fill(starts.begin(), starts.end(), 0);
    for (const uint64_t item : *items) starts[(item >> shift) & (kBuckets - 1)]++;
    size_t total = 0;
    for (size_t& start : starts) {
      const size_t count = start;
      start = total;
      total += count;
    }
    for (const uint64_t item : *items) other[starts[(item >> shift) & (kBuckets - 1)]++] = item;
    items->swap(other);
  }
}

}  // namespace

size_t Tavo::spaceLeft() const {
  if (!output_) return 0;
  return output_->spaceLeft();
}

size_t Tavo::preparedSize() const {
  size_t total = sizeof(kSizePlaceholder);
  total += index_->liveBytes();
  return total;
}

bool Tavo::ensureMemorySize(size_t newSize) {
  if (!file_->isFileValid()) {
    TAVO_WARNING("ensureMemorySize", "[%s] file not valid", tavoID_.c_str());
    return false;
  }
  if (newSize < spaceLeft() && !index_->empty()) return true;
  if (enableKeyExpire_) filterExpiredKeys();
  return expandAndWriteBack(newSize, preparedSize(), !index_->empty());
}

bool Tavo::expandAndWriteBack(size_t newSize, size_t preparedSize, bool needSync) {
  const size_t fileSize = file_->getFileSize();
  const size_t needed = preparedSize + 4 + newSize;
  const size_t futureUsage = GrowthRule::reserve(needed, index_->size() + 1);
  if (needed >= fileSize || (needSync && needed + futureUsage >= fileSize)) {
    const size_t targetSize = GrowthRule::targetSize(fileSize, needed, futureUsage);
    if (targetSize == 0) {
      TAVO_ERROR("expandAndWriteBack", "[%s] %zu bytes needed, more than a data file can hold",
                 tavoID_.c_str(), needed);
      return false;
    }
    TAVO_INFO("expandAndWriteBack",
              "extending [%s] file size from %zu to %zu, incoming size:%zu, future usage:%zu",
              tavoID_.c_str(), fileSize, targetSize, newSize, futureUsage);
    if (!file_->truncate(targetSize)) return false;
    if (!file_->isFileValid()) {
      TAVO_WARNING("expandAndWriteBack", "[%s] file not valid", tavoID_.c_str());
      return false;
    }
  }
  return doFullWriteBack(preparedSize, needSync);
}

// Live records keep their order and close the gaps between them. Published
// bytes that change are first written to a file of their own, and the meta
// page's rewrite count is odd while they are copied over the log: a process
// killed at any point leaves either the old log intact or a complete copy of
// the new one, from which the next process to lock the store finishes.
bool Tavo::doFullWriteBack(size_t preparedSize, bool needSync) {
  if (!metaFile_->isFileValid() || isReadOnly()) {
    TAVO_ERROR("doFullWriteBack", "[%s] cannot write meta file [%s]: log not rewritten",
               tavoID_.c_str(), crcPath_.c_str());
    return false;
  }
  uint8_t* region = file_->getMemory() + 4;
  if (actualSize_ > 0 && preparedSize == actualSize_ &&
      memcmp(region, kSizePlaceholder, sizeof(kSizePlaceholder)) == 0) {
    // Nothing stale in the log (every append so far was a new key): it is
    // already what a rewrite would make of it.
    resetWriterAt(preparedSize);
    writeActualSize(preparedSize, crcDigest_, nullptr, true);
    hasFullWriteback_ = true;
    if (needSync) syncLocked(TAVO_SYNC);
    return true;
  }
  // The log's order: offsets sort first.
  std::vector<uint64_t> order = index_->offsetsAndSlots();
  sortByOffset(&order);
  // Runs of adjacent live records move together, each to where the records
  // before it end. Records only move towards the start, so once one run
  // moves, all after it do; the bytes before the first that moves stay.
  struct Run {
    size_t from;
    size_t to;
    size_t length;
  };
  std::vector<Run> moves;
  const bool placeholderInPlace =
      actualSize_ > 0 && memcmp(region, kSizePlaceholder, sizeof(kSizePlaceholder)) == 0;
  size_t firstChange = placeholderInPlace ? preparedSize : 0;
  size_t target = sizeof(kSizePlaceholder);
  size_t runFrom = 0;
  size_t runLength = 0;
  auto closeRun = [&] {
    if (runLength == 0) return;
    if (runFrom != target || !moves.empty() || !placeholderInPlace) {
      if (moves.empty()) firstChange = std::min(firstChange, target);
      moves.push_back({runFrom, target, runLength});
    }
    target += runLength;
    runLength = 0;
  };
  for (const uint64_t item : order) {
    EntryLocation location;
    if (!TavoIndex::locate(region, actualSize_, static_cast<uint32_t>(item >> 32), &location)) {
      TAVO_ERROR("doFullWriteBack", "[%s] index does not match the log: log not rewritten",
                 tavoID_.c_str());
      clearMemoryCacheLocked(false);
      return false;
    }
    if (location.offset != runFrom + runLength) {
      closeRun();
      runFrom = location.offset;
    }
    index_->setOffset(static_cast<size_t>(item & 0xffffffffU),
                      static_cast<uint32_t>(target + runLength));
    runLength += location.headerSize + location.valueLength;
  }
  closeRun();

  // Only this process can still read the old offsets now; if anything below
  // fails, the index is rebuilt from the files.
  uint8_t* meta = metaFile_->getMemory();
  const uint32_t count = (MetaInfo::loadRewriteCount(meta) | 1) + 2;  // the next odd count
  const bool touchesPublished = firstChange < std::min(preparedSize, actualSize_);
  if (touchesPublished) {
    std::vector<platform::ByteRange> body;
    body.reserve(moves.size() + 1);
    if (firstChange < sizeof(kSizePlaceholder)) {
      body.push_back({kSizePlaceholder + firstChange, sizeof(kSizePlaceholder) - firstChange});
    }
    for (const Run& run : moves) body.push_back({region + run.from, run.length});
    if (!RewriteFile::write(rewritePath_, count, firstChange, preparedSize, body, needSync)) {
      TAVO_ERROR("doFullWriteBack", "[%s] cannot write [%s]: log not rewritten", tavoID_.c_str(),
                 rewritePath_.c_str());
      clearMemoryCacheLocked(false);
      return false;
    }
    MetaInfo::storeRewriteCount(meta, count);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (needSync) metaFile_->msync(platform::kSyncSync);
  }
  memcpy(region, kSizePlaceholder, sizeof(kSizePlaceholder));
  for (const Run& run : moves) memmove(region + run.to, region + run.from, run.length);
  const uint32_t crc = DataChecker::crc32(0, region, preparedSize);
  // A log moved where the file no longer reaches is not published.
  if (mappingFaulted("doFullWriteBack")) return false;
  resetWriterAt(preparedSize);
  writeActualSize(preparedSize, crc, nullptr, true);
  hasFullWriteback_ = true;
  if (needSync) syncLocked(TAVO_SYNC);
  if (touchesPublished) {
    MetaInfo::storeRewriteCount(meta, count + 1);
    RewriteFile::remove(rewritePath_);
  }
  return true;
}

bool Tavo::fullWriteback() {
  if (hasFullWriteback_ || needLoadFromFile_) return true;
  if (!file_->isFileValid()) {
    TAVO_WARNING("fullWriteback", "[%s] file not valid", tavoID_.c_str());
    return false;
  }
  if (enableKeyExpire_) filterExpiredKeys();
  if (index_->empty()) {
    clearAllLocked(false);
    return true;
  }
  platform::InterProcessGuard processGuard(exclusiveProcessLock_.get());
  if (!processGuard.locked()) return false;
  const size_t prepared = preparedSize();
  const size_t fileSize = file_->getFileSize();
  if (prepared + 4 > fileSize) return expandAndWriteBack(prepared + 4 - fileSize, prepared, true);
  return doFullWriteBack(prepared, true);
}

size_t Tavo::filterExpiredKeys() {
  if (!enableKeyExpire_ || index_->empty()) return 0;
  platform::InterProcessGuard processGuard(sharedProcessLock_.get());
  if (!processGuard.locked()) return 0;
  const uint32_t timeNow = static_cast<uint32_t>(time(nullptr));
  TAVO_INFO("filterExpiredKeys",
            "filtering expired keys inside [%s] now: %u, m_expiredInSeconds: %u", tavoID_.c_str(),
            timeNow, expiredInSeconds_);
  const uint8_t* region = file_->getMemory() + 4;
  std::vector<TavoIndex::Entry> expired;
  for (const TavoIndex::Entry& entry : index_->entries(region, actualSize_)) {
    const EntryLocation& location = entry.location;
    uint32_t dueDate = 0;
    if (location.valueLength >= 4) {
      dueDate = varint::loadLE32(region + location.offset + location.headerSize +
                                 location.valueLength - 4);
    }
    if (dueDate == 0 || timeNow < dueDate) continue;
    const std::string key(TavoIndex::keyAt(region, location));
    TAVO_INFO("filterExpiredKeys", "deleting expired key [%s], due date %u", key.c_str(), dueDate);
    expired.push_back(entry);
  }
  index_->eraseEntries(expired);
  const size_t count = expired.size();
  if (count > 0) {
    TAVO_INFO("filterExpiredKeys", "deleted %zu expired keys inside [%s]", count, tavoID_.c_str());
  }
  return count;
}

void Tavo::clearAll(bool keepSpace) {
  if (refusedAfterFork("clearAll")) return;
  StoreLock guard(&lock_);
  clearAllLocked(keepSpace);
}

void Tavo::clearAllLocked(bool keepSpace) {
  TAVO_INFO("clearAll", "cleaning all key-values from [%s]", tavoID_.c_str());
  if (refuseWrite("clearAll")) return;
  platform::InterProcessGuard processGuard(exclusiveProcessLock_.get());
  if (!processGuard.locked()) return;
  checkLoadData();
  if (!file_->isFileValid()) {
    TAVO_WARNING("clearAll", "[%s] file not valid", tavoID_.c_str());
    return;
  }
  if (file_->getFileSize() == expectedCapacity_ && actualSize_ == 0) {
    TAVO_INFO("clearAll", "nothing to clear for [%s]", tavoID_.c_str());
    return;
  }
  // The empty log is published before the file shrinks: a process killed in
  // between leaves an empty store with room to spare, never a meta record
  // that other processes trust while their mapping reaches past the end.
  uint8_t iv[MetaInfo::kIVSize];
  randomIV(iv);
  if (!writeActualSize(0, 0, iv, true)) return;
  metaFile_->msync(platform::kSyncSync);
  if (!keepSpace) file_->truncate(expectedCapacity_);

  clearMemoryCacheLocked(keepSpace);
  loadFromFile();
}

void Tavo::trim() {
  if (refusedAfterFork("trim")) return;
  TAVO_INFO("trim", "prepare to trim %s", tavoID_.c_str());
  StoreLock guard(&lock_);
  if (refuseWrite("trim")) return;
  platform::InterProcessGuard processGuard(exclusiveProcessLock_.get());
  if (!processGuard.locked()) return;
  checkLoadData();
  if (!file_->isFileValid()) {
    TAVO_WARNING("trim", "[%s] file not valid", tavoID_.c_str());
    return;
  }
  if (actualSize_ == 0) {
    clearAllLocked(false);
    return;
  }
  if (file_->getFileSize() <= expectedCapacity_) return;

  if (!fullWriteback()) return;
  const size_t oldSize = file_->getFileSize();
  size_t fileSize = oldSize;
  while (fileSize > (actualSize_ + 4) * 2) fileSize /= 2;
  fileSize = std::max(fileSize, expectedCapacity_);
  if (fileSize == oldSize) {
    TAVO_INFO("trim", "there's no need to trim %s with size %zu, actualSize %zu", tavoID_.c_str(),
              fileSize, actualSize_);
    return;
  }
  TAVO_INFO("trim", "trimming %s from %zu to %zu, actualSize %zu", tavoID_.c_str(), oldSize,
            fileSize, actualSize_);
  // Other processes still map the old length; a new sequence, published
  // before the file shrinks, makes them remap before they touch bytes that
  // are gone, even when this process dies in between.
  if (!writeActualSize(actualSize_, crcDigest_, nullptr, true)) return;
  if (file_->truncate(fileSize)) {
    resetWriterAt(actualSize_);
    TAVO_INFO("trim", "finish trim %s from %zu to %zu", tavoID_.c_str(), oldSize,
              file_->getFileSize());
  }
}
