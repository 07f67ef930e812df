/*
 * Caches which files were already verified. A record is the digest followed by the file's size,
 * modify and change times, inode and device, and a process-wide map keyed by path keeps the newest
 * record for at most kRememberedFiles paths. verify trusts a remembered digest only while a
 * freshly built record still equals it, so any change to the file falls back to hashing. After
 * hashing, the result is remembered only when the file's identity matched before and after the
 * read.
 */
#include "corvax/core/Util/corvax_validated_file.h"

#include <map>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/log/corvax_log.h"
#include "platform/file_identity.h"
#include "platform/mutex.h"

namespace {

// path -> record, oldest first out once full. Never destroyed: transfer
// threads may still note a digest while the process exits.
class Remembered {
 public:
  static Remembered& get() {
    static auto* const instance = new Remembered();
    return *instance;
  }
  std::string find(const std::string& path) EXCLUDES(mutex_) {
    platform::MutexLock guard(&mutex_);
    auto it = records_.find(path);
    return it == records_.end() ? std::string() : it->second.record;
  }
  void put(const std::string& path, const std::string& record) EXCLUDES(mutex_) {
    platform::MutexLock guard(&mutex_);
    records_.erase(path);
    // Erasing the path first means an update never evicts another entry. When the map is full, the
    // entry with the lowest sequence, the one put longest ago, is found by a scan and dropped.
    if (records_.size() >= CorvaxValidatedFile::kRememberedFiles) {
      auto oldest = records_.begin();
      for (auto it = records_.begin(); it != records_.end(); ++it) {
        if (it->second.sequence < oldest->second.sequence) oldest = it;
      }
      records_.erase(oldest);
    }
    // Each put takes a new sequence number, so putting a path again makes it the newest.
    records_[path] = Entry{record, ++sequence_};
  }
  void erase(const std::string& path) EXCLUDES(mutex_) {
    platform::MutexLock guard(&mutex_);
    records_.erase(path);
  }

 private:
  struct Entry {
    std::string record;
    uint64_t sequence = 0;
  };
  platform::Mutex mutex_;
  std::map<std::string, Entry> records_ GUARDED_BY(mutex_);
  uint64_t sequence_ GUARDED_BY(mutex_) = 0;
};

std::string digestOf(const std::string& record) {
  // record puts a space after the digest, so the text before the first space is the digest.
  return record.substr(0, record.find(' '));
}

}  // namespace

std::string CorvaxValidatedFile::record(const std::string& path, const std::string& digest) {
  platform::FileIdentity identity;
  // A file whose identity cannot be read, such as a missing one, has no record.
  if (digest.empty() || !platform::readFileIdentity(path, &identity)) return std::string();
  std::string text = digest;
  for (const auto value :
       {identity.size, static_cast<uint64_t>(identity.modifyTimeNs),
        static_cast<uint64_t>(identity.changeTimeNs), identity.inode, identity.device}) {
    text.append(1, ' ').append(std::to_string(value));
  }
  return text;
}

bool CorvaxValidatedFile::matches(const std::string& path, const std::string& digest,
                                  const std::string& record) {
  // An empty record never matches, even when the file also yields no record.
  return !record.empty() && record == CorvaxValidatedFile::record(path, digest);
}

std::string CorvaxValidatedFile::knownDigest(const std::string& path) {
  const std::string kept = Remembered::get().find(path);
  if (kept.empty()) return std::string();
  const std::string digest = digestOf(kept);
  return matches(path, digest, kept) ? digest : std::string();
}

std::string CorvaxValidatedFile::remember(const std::string& path, const std::string& digest) {
  std::string now = record(path, digest);
  if (now.empty()) {
    // When no record can be built, the old entry is dropped so it cannot vouch for the file.
    forget(path);
  } else {
    Remembered::get().put(path, now);
  }
  return now;
}

void CorvaxValidatedFile::forget(const std::string& path) {
  Remembered::get().erase(path);
}

bool CorvaxValidatedFile::verify(const std::string& path, const std::string& digest,
                                 std::string* record, std::string* actual) {
  record->clear();
  if (actual != nullptr) actual->clear();
  const std::string known = knownDigest(path);
  // A remembered digest answers without reading the file, whether it matches or not.
  if (!known.empty()) {
    if (actual != nullptr) *actual = known;
    if (known == digest) {
      *record = CorvaxValidatedFile::record(path, digest);
      return true;
    }
    CORVAX_LOG_ERROR("File md5 verification failed:" + path + "expected md5:" + digest +
                     "file md5:" + known);
    return false;
  }
  const std::string before = CorvaxValidatedFile::record(path, digest);
  std::string read;
  const bool ok = CorvaxUtil::checkMD5ForFile(path, digest, &read);
  if (actual != nullptr) *actual = read;
  // Only a file that did not change while it was read is vouched for.
  if (!read.empty() && !before.empty() && digestOf(before) == read &&
      before == CorvaxValidatedFile::record(path, digest)) {
    Remembered::get().put(path, before);
    if (ok) *record = before;
  } else {
    forget(path);
  }
  return ok;
}
