/*
 * Records that a file matched its digest, and checks that record later without hashing again. The
 * record is the digest followed by the file's size, modify time, change time, inode and device,
 * each after a blank, e.g. "d 10 <mtime> <ctime> <inode> <device>".
 */
#include "corvax/core/local/corvax_validated_file.h"

#include "corvax/core/Util/corvax_util.h"
#include "platform/file_identity.h"

std::string CorvaxValidatedFile::record(const std::string& path, const std::string& digest) {
  platform::FileIdentity identity;
  if (digest.empty() || !platform::readFileIdentity(path, &identity)) return std::string();
  std::string text = digest;
  for (const auto value :
       {identity.size, static_cast<uint64_t>(identity.modifyTimeNs),
        static_cast<uint64_t>(identity.changeTimeNs), identity.inode, identity.device}) {
    text.append(1, ' ').append(std::to_string(value));
  }
  return text;
}

bool CorvaxValidatedFile::verify(const std::string& path, const std::string& digest,
                                 std::string* record, std::string* actual) {
  // Identity is taken before and after hashing; a file written during the read gets an empty
  // record.
  const std::string before = CorvaxValidatedFile::record(path, digest);
  const bool ok = CorvaxUtil::checkMD5ForFile(path, digest, actual);
  // record must be non-null; it is cleared even when the hash fails.
  record->clear();
  if (ok && !before.empty() && before == CorvaxValidatedFile::record(path, digest)) {
    *record = before;
  }
  return ok;
}

bool CorvaxValidatedFile::matches(const std::string& path, const std::string& digest,
                                  const std::string& record) {
  // An empty record never matches.
  return !record.empty() && record == CorvaxValidatedFile::record(path, digest);
}
