// The compacted log, written beside the store before the log is rewritten in
// place: a writer killed in the middle of the rewrite leaves a complete copy
// from which the next process to take the store's lock finishes it.
//
// The file "<data file>.rewrite" holds a 32-byte header (magic, the rewrite
// count it belongs to, where the changed bytes start in the new log, the new
// log's size, the digest of the changed bytes, a digest of the header) and
// then the new log from that position on: the bytes before it are the same in
// the old log and the new one and are never written. Only this library reads
// it; the store's own two files keep their format.
#ifndef TAVO_CORE_REWRITE_FILE_H_
#define TAVO_CORE_REWRITE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class MemoryFile;
}

class RewriteFile {
 public:
  static std::string pathFor(const std::string& dataPath) { return dataPath + ".rewrite"; }

  explicit RewriteFile(std::string path);
  ~RewriteFile();
  RewriteFile(const RewriteFile&) = delete;
  RewriteFile& operator=(const RewriteFile&) = delete;

  // Replaces whatever lies at the path with a new file that has room at
  // body() for the bytes from `offset` to `logSize` of the new log.
  bool create(size_t offset, size_t logSize);
  // Writes the header once the bytes are in body(); with `sync` also forces
  // the file to the disk.
  bool seal(uint32_t rewriteCount, bool sync);
  // Opens the file at the path; true when it is sealed for `rewriteCount`
  // and its log matches its digest.
  bool openSealed(uint32_t rewriteCount);
  // Closes and deletes the file.
  void remove();

  uint8_t* body() const;
  size_t bodySize() const { return logSize_ - offset_; }
  size_t offset() const { return offset_; }
  size_t logSize() const { return logSize_; }

 private:
  std::string path_;
  std::unique_ptr<platform::MemoryFile> file_;
  size_t offset_ = 0;
  size_t logSize_ = 0;
};

#endif  // TAVO_CORE_REWRITE_FILE_H_
