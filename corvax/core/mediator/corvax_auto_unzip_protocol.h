/*
 * Declares the host hook the auto-unzip mediator asks. It is never asked about null items,
 * built-in unzipped items or items marked noNeedUnZip, and a zip or 7z extension can turn its no
 * into yes.
 */
#ifndef CORVAX_CORE_MEDIATOR_CORVAX_AUTO_UNZIP_PROTOCOL_H_
#define CORVAX_CORE_MEDIATOR_CORVAX_AUTO_UNZIP_PROTOCOL_H_

#include <memory>

#include "corvax/core/model/corvax_app_info.h"
#include "corvax/core/model/corvax_config_item.h"
#include "platform/vantry_export.h"

// Lets a host mark further downloads as archives to unpack.
class VANTRY_API CorvaxAutoUnzipProtocol {
 public:
  virtual bool shouldAutoUnzip(std::shared_ptr<CorvaxAppInfo> appInfo,
                               std::shared_ptr<CorvaxConfigItem> item) = 0;
  virtual ~CorvaxAutoUnzipProtocol() = default;
};

#endif  // CORVAX_CORE_MEDIATOR_CORVAX_AUTO_UNZIP_PROTOCOL_H_
