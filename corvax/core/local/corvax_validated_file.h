// The record that a file was verified: its digest with what identified the
// file at that moment (platform/file_identity.h). While the file still has
// the same identity, the digest holds without reading the file again.
#ifndef CORVAX_CORE_LOCAL_CORVAX_VALIDATED_FILE_H_
#define CORVAX_CORE_LOCAL_CORVAX_VALIDATED_FILE_H_

#include <string>

class CorvaxValidatedFile {
 public:
  // The record of path as it is now, for the digest it was just found to
  // have; empty when the file cannot be examined.
  static std::string record(const std::string& path, const std::string& digest);
  // Hashes path against digest (CorvaxUtil::checkMD5ForFile). When it
  // passes and the file did not change while it was read, record receives
  // its record, else it is cleared. actual receives the digest read.
  static bool verify(const std::string& path, const std::string& digest, std::string* record,
                     std::string* actual = nullptr);
  // Whether path still is the file record was taken of, with this digest.
  static bool matches(const std::string& path, const std::string& digest,
                      const std::string& record);
};

#endif  // CORVAX_CORE_LOCAL_CORVAX_VALIDATED_FILE_H_
