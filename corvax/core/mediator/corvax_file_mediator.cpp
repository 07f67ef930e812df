/*
 * Unpacks an archive through the injected file service with an empty password. With no service, it
 * returns an unzip-domain error rather than an empty (success) result.
 */
#include "corvax/core/mediator/corvax_file_mediator.h"
#include "corvax/core/model/corvax_error_code.h"

#include <utility>

CorvaxFileMediator::CorvaxFileMediator(std::shared_ptr<ZOLTFileProtocol> service)
    : service_(std::move(service)) {}

CorvaxErrorPtr CorvaxFileMediator::unzipFileAtPath(const std::string& zipPath,
                                                   const std::string& destDir) const {
  if (!service_) {
    return CorvaxError::errorWithDomain(
        kCorvaxUnzipErrorDomain, kCorvaxUnzipNoService,
        {{kCorvaxErrorDescriptionKey, "注入类未实现ZDFileProtocol必要方法"}});
  }
  return service_->unzipFileAtPath(zipPath, destDir, true, std::string());
}
