#ifndef CORVAX_CORE_UTIL_CORVAX_FILE_IMPL_H_
#define CORVAX_CORE_UTIL_CORVAX_FILE_IMPL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "corvax/core/mediator/zolt_file_protocol.h"
#include "platform/vantry_export.h"

// Unpacks ZIP archives. Archives are outside input: an entry whose name is
// absolute or climbs out of the target directory fails the whole archive
// before anything is written; damage found later (a read error, a corrupt
// stream, a wrong CRC or size) or a write that fails ends the unpack with
// an error and removes what it wrote.
class VANTRY_API CorvaxFileImpl : public ZOLTFileProtocol {
 public:
  static std::shared_ptr<CorvaxFileImpl> sharedInstance();

  // The password is not used.
  CorvaxErrorPtr unzipFileAtPath(const std::string& zipPath, const std::string& destDir,
                                 bool keepExisting, const std::string& password) override;

  // The sum of the entries' sizes as the central directory declares them;
  // false when the archive cannot be read. The unpack never writes more.
  static bool unpackedSize(const std::string& zipPath, uint64_t* total);

  // Whether an entry name stays inside the directory it is unpacked into
  // and names one file there (no NUL inside).
  static bool isSafeEntryName(const std::string& name);
};

#endif  // CORVAX_CORE_UTIL_CORVAX_FILE_IMPL_H_
