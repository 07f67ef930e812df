// The bytes a rewrite of the log is about to change, written beside the store
// before the log is rewritten in place: a writer killed in the middle of the
// rewrite leaves a complete copy from which the next process to take the
// store's lock finishes it.
//
// The file "specialCharacter/<md5 hex of the store ID>.rewrite" under the root
// folder holds a 32-byte header (magic, the rewrite
// count it belongs to, where the changed bytes start in the new log, the new
// log's size, the digest of the changed bytes, a digest of the header) and
// then the new log from that position on: the bytes before it are the same in
// the old log and the new one and are never written. Only this library reads
// it; the store's own two files keep their format. No store ID names a file
// there: IDs that land in that folder are bare digests, without a suffix, so
// a store may be called "foo.rewrite" beside "foo".
#ifndef TAVO_CORE_REWRITE_FILE_H_
#define TAVO_CORE_REWRITE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk_file.h"

class RewriteFile {
 public:
  static std::string pathFor(const std::string& rootDir, const std::string& tavoID);
  // "<data file>.rewrite", where earlier versions wrote it. That name may be
  // another store's data file, so it is only read when a rewrite is left
  // unfinished and only removed once it has proved to be that rewrite's copy.
  static std::string legacyPathFor(const std::string& dataPath) { return dataPath + ".rewrite"; }

  // Writes the file afresh: `body` holds the new log's bytes from `offset` to
  // `logSize`. With `sync` they reach the disk before it returns. Creates
  // the folder it lies in when missing.
  static bool write(const std::string& path, uint32_t rewriteCount, size_t offset, size_t logSize,
                    const std::vector<platform::ByteRange>& body, bool sync);
  static void remove(const std::string& path);

  // Reads the file at `path`; true when it belongs to `rewriteCount` and
  // every byte of it is as written.
  bool read(const std::string& path, uint32_t rewriteCount);

  const uint8_t* body() const;
  size_t bodySize() const { return logSize_ - offset_; }
  size_t offset() const { return offset_; }
  size_t logSize() const { return logSize_; }

 private:
  std::string content_;
  size_t offset_ = 0;
  size_t logSize_ = 0;
};

#endif  // TAVO_CORE_REWRITE_FILE_H_
