#ifndef CORVAX_CORE_MEDIATOR_CORVAX_AUTO_UNZIP_MEDIATOR_H_
#define CORVAX_CORE_MEDIATOR_CORVAX_AUTO_UNZIP_MEDIATOR_H_

#include <memory>

#include "corvax/core/mediator/corvax_auto_unzip_protocol.h"

class CorvaxAutoUnzipMediator {
 public:
  explicit CorvaxAutoUnzipMediator(std::shared_ptr<CorvaxAutoUnzipProtocol> service);

  // The service may add archives but never refuses a zip or 7z download URL.
  bool shouldAutoUnzip(const std::shared_ptr<CorvaxAppInfo>& appInfo,
                       const std::shared_ptr<CorvaxConfigItem>& item) const;

 private:
  std::shared_ptr<CorvaxAutoUnzipProtocol> service_;
};

#endif  // CORVAX_CORE_MEDIATOR_CORVAX_AUTO_UNZIP_MEDIATOR_H_
