#ifndef CORVAX_CORE_MEDIATOR_CORVAX_FILE_MEDIATOR_H_
#define CORVAX_CORE_MEDIATOR_CORVAX_FILE_MEDIATOR_H_

#include <memory>
#include <string>

#include "corvax/core/mediator/zolt_file_protocol.h"
#include "corvax/core/model/corvax_error.h"

class CorvaxFileMediator {
 public:
  explicit CorvaxFileMediator(std::shared_ptr<ZOLTFileProtocol> service);

  // Always keeps existing files; without a service the unzip domain's -1 error.
  CorvaxErrorPtr unzipFileAtPath(const std::string& zipPath, const std::string& destDir) const;

 private:
  std::shared_ptr<ZOLTFileProtocol> service_;
};

#endif  // CORVAX_CORE_MEDIATOR_CORVAX_FILE_MEDIATOR_H_
