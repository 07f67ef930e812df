// The record that a file was verified: its digest with what identified the
// file at that moment (platform/file_identity.h). While the file still has
// the same identity, the digest holds without reading the file again.
//
// Besides the records kept with the hub's stored items, the process keeps
// the records it took itself (a file hashed by a lookup, a download digested
// while its bytes arrived), a bounded number of them, so that nothing reads
// a file twice for the same answer.
#ifndef CORVAX_CORE_UTIL_CORVAX_VALIDATED_FILE_H_
#define CORVAX_CORE_UTIL_CORVAX_VALIDATED_FILE_H_

#include <cstddef>
#include <string>

class CorvaxValidatedFile {
 public:
  static constexpr size_t kRememberedFiles = 1024;

  // The record of path as it is now, for the digest it was just found to
  // have; empty when the file cannot be examined.
  static std::string record(const std::string& path, const std::string& digest);
  // Whether path still is the file record was taken of, with this digest.
  static bool matches(const std::string& path, const std::string& digest,
                      const std::string& record);

  // The digest this process last found path to have, when the file is still
  // the one it was found in; empty otherwise.
  static std::string knownDigest(const std::string& path);
  // Notes that path, as it is now, has digest. The caller vouches that the
  // file did not change since the digest was taken. Returns the record.
  static std::string remember(const std::string& path, const std::string& digest);
  static void forget(const std::string& path);

  // Whether path has digest: from the records given and kept, else by
  // hashing it (CorvaxUtil::checkMD5ForFile). record receives the file's
  // record when it has the digest (empty when it changed while being read),
  // actual the digest it has (empty when unreadable).
  static bool verify(const std::string& path, const std::string& digest, std::string* record,
                     std::string* actual = nullptr);
};

#endif  // CORVAX_CORE_UTIL_CORVAX_VALIDATED_FILE_H_
