#ifndef CORVAX_CORE_MEDIATOR_ZOLT_FILE_PROTOCOL_H_
#define CORVAX_CORE_MEDIATOR_ZOLT_FILE_PROTOCOL_H_

#include <string>

#include "corvax/core/model/corvax_error.h"
#include "platform/vantry_export.h"

// The unpacking service a host injects; an empty error means success.
class VANTRY_API ZOLTFileProtocol {
 public:
  virtual CorvaxErrorPtr unzipFileAtPath(const std::string& zipPath, const std::string& destDir,
                                         bool keepExisting, const std::string& password) = 0;
  // Declared last so that the operation keeps the first slot.
  virtual ~ZOLTFileProtocol() = default;
};

#endif  // CORVAX_CORE_MEDIATOR_ZOLT_FILE_PROTOCOL_H_
