// Making room, compaction, clear-all, trim and the expiry filter.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/memory_file.h"
#include "platform/process_file_lock.h"
#include "platform/thread_lock.h"
#include "tavo/core/data_checker.h"
#include "tavo/core/meta_info.h"
#include "tavo/core/record_writer.h"
#include "tavo/core/rewrite_file.h"
#include "tavo/core/tavo.h"
#include "tavo/core/tavo_log.h"
#include "tavo/core/varint.h"

using platform::ScopedLock;

namespace {

const uint8_t kSizePlaceholder[4] = {0xff, 0xff, 0xff, 0x07};

void randomIV(uint8_t* iv) {
  srand(static_cast<unsigned>(time(nullptr)));
  for (size_t i = 0; i < MetaInfo::kIVSize; i += 4) {
    // NOLINTNEXTLINE(cert-msc30-c,cert-msc50-cpp) the field is never read back
    varint::storeLE32(iv + i, static_cast<uint32_t>(rand()));
  }
}

}  // namespace

size_t Tavo::spaceLeft() const {
  if (!output_) return 0;
  return output_->spaceLeft();
}

size_t Tavo::preparedSize() const {
  size_t total = sizeof(kSizePlaceholder);
  for (const auto& entry : dic_) total += entry.second.headerSize + entry.second.valueLength;
  return total;
}

bool Tavo::ensureMemorySize(size_t newSize) {
  if (!file_->isFileValid()) {
    TAVO_WARNING("ensureMemorySize", "[%s] file not valid", tavoID_.c_str());
    return false;
  }
  if (newSize < spaceLeft() && !dic_.empty()) return true;
  if (enableKeyExpire_) filterExpiredKeys();
  return expandAndWriteBack(newSize, preparedSize(), !dic_.empty());
}

bool Tavo::expandAndWriteBack(size_t newSize, size_t preparedSize, bool needSync) {
  const size_t fileSize = file_->getFileSize();
  const size_t needed = preparedSize + 4 + newSize;
  const size_t count = dic_.size() + 1;
  const size_t average = (needed + count - 1) / count;
  const size_t futureUsage = average * std::max<size_t>(8, count / 2);
  if (needed >= fileSize || (needSync && needed + futureUsage >= fileSize)) {
    size_t targetSize = fileSize;
    do {
      targetSize *= 2;
    } while (needed + futureUsage >= targetSize);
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
  std::vector<EntryLocation*> entries;
  entries.reserve(dic_.size());
  for (auto& entry : dic_) entries.push_back(&entry.second);
  std::sort(entries.begin(), entries.end(),
            [](const EntryLocation* a, const EntryLocation* b) { return a->offset < b->offset; });
  std::vector<uint32_t> offsets(entries.size());
  // From here on the new log differs from the bytes in place. Records only
  // move towards the start, so once one moves, all after it move.
  size_t firstChange =
      actualSize_ == 0 || memcmp(region, kSizePlaceholder, 4) != 0 ? 0 : preparedSize;
  size_t target = sizeof(kSizePlaceholder);
  size_t firstMoved = entries.size();
  for (size_t i = 0; i < entries.size(); i++) {
    offsets[i] = static_cast<uint32_t>(target);
    if (firstMoved == entries.size() && entries[i]->offset != target) {
      firstMoved = i;
      firstChange = std::min(firstChange, target);
    }
    target += entries[i]->headerSize + entries[i]->valueLength;
  }

  const bool touchesPublished = firstChange < std::min(preparedSize, actualSize_);
  RewriteFile copy(rewritePath_);
  uint8_t* out = region + firstChange;
  if (touchesPublished) {
    if (!copy.create(firstChange, preparedSize)) {
      TAVO_ERROR("doFullWriteBack", "[%s] cannot write [%s]: log not rewritten", tavoID_.c_str(),
                 rewritePath_.c_str());
      return false;
    }
    out = copy.body();
  }
  // The new log's bytes from firstChange on; runs of adjacent records move
  // with one copy each (memmove: in place they may overlap their old place).
  if (firstChange < sizeof(kSizePlaceholder)) {
    memcpy(out, kSizePlaceholder + firstChange, sizeof(kSizePlaceholder) - firstChange);
  }
  for (size_t i = firstMoved; i < entries.size();) {
    const size_t from = entries[i]->offset;
    const size_t to = offsets[i];
    size_t length = 0;
    do {
      length += entries[i]->headerSize + entries[i]->valueLength;
      i++;
    } while (i < entries.size() && entries[i]->offset == from + length);
    memmove(out + (to - firstChange), region + from, length);
  }
  uint8_t* meta = metaFile_->getMemory();
  const uint32_t count = (MetaInfo::loadRewriteCount(meta) | 1) + 2;  // the next odd count
  if (touchesPublished) {
    if (!copy.seal(count, needSync)) {
      TAVO_ERROR("doFullWriteBack", "[%s] cannot write [%s]: log not rewritten", tavoID_.c_str(),
                 rewritePath_.c_str());
      copy.remove();
      return false;
    }
    MetaInfo::storeRewriteCount(meta, count);
    if (needSync) metaFile_->msync(platform::kSyncSync);
    memcpy(region + firstChange, out, preparedSize - firstChange);
  }
  for (size_t i = 0; i < entries.size(); i++) entries[i]->offset = offsets[i];
  resetWriterAt(preparedSize);
  const uint32_t crc = DataChecker::crc32(0, region, preparedSize);
  writeActualSize(preparedSize, crc, nullptr, true);
  hasFullWriteback_ = true;
  if (needSync) syncLocked(TAVO_SYNC);
  if (touchesPublished) {
    MetaInfo::storeRewriteCount(meta, count + 1);
    copy.remove();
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
  if (dic_.empty()) {
    clearAllLocked(false);
    return true;
  }
  ScopedLock<platform::InterProcessLock> processGuard(exclusiveProcessLock_.get());
  const size_t prepared = preparedSize();
  const size_t fileSize = file_->getFileSize();
  if (prepared + 4 > fileSize) return expandAndWriteBack(prepared + 4 - fileSize, prepared, true);
  return doFullWriteBack(prepared, true);
}

size_t Tavo::filterExpiredKeys() {
  if (!enableKeyExpire_ || dic_.empty()) return 0;
  ScopedLock<platform::InterProcessLock> processGuard(sharedProcessLock_.get());
  const uint32_t timeNow = static_cast<uint32_t>(time(nullptr));
  TAVO_INFO("filterExpiredKeys",
            "filtering expired keys inside [%s] now: %u, m_expiredInSeconds: %u", tavoID_.c_str(),
            timeNow, expiredInSeconds_);
  const uint8_t* region = file_->getMemory() + 4;
  size_t count = 0;
  for (auto it = dic_.begin(); it != dic_.end();) {
    const EntryLocation& location = it->second;
    uint32_t dueDate = 0;
    if (location.valueLength >= 4) {
      dueDate = varint::loadLE32(region + location.offset + location.headerSize +
                                 location.valueLength - 4);
    }
    if (dueDate != 0 && timeNow >= dueDate) {
      TAVO_INFO("filterExpiredKeys", "deleting expired key [%s], due date %u", it->first.c_str(),
                dueDate);
      it = dic_.erase(it);
      count++;
    } else {
      ++it;
    }
  }
  if (count > 0) {
    TAVO_INFO("filterExpiredKeys", "deleted %zu expired keys inside [%s]", count, tavoID_.c_str());
  }
  return count;
}

void Tavo::clearAll(bool keepSpace) {
  platform::MutexLock guard(&lock_);
  clearAllLocked(keepSpace);
}

void Tavo::clearAllLocked(bool keepSpace) {
  TAVO_INFO("clearAll", "cleaning all key-values from [%s]", tavoID_.c_str());
  if (refuseWrite("clearAll")) return;
  ScopedLock<platform::InterProcessLock> processGuard(exclusiveProcessLock_.get());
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
  TAVO_INFO("trim", "prepare to trim %s", tavoID_.c_str());
  platform::MutexLock guard(&lock_);
  if (refuseWrite("trim")) return;
  ScopedLock<platform::InterProcessLock> processGuard(exclusiveProcessLock_.get());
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
