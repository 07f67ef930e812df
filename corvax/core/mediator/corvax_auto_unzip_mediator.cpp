/*
 * Decides whether an item's download is unpacked: item flags can veto it, the host service answers
 * next, and a zip or 7z URL extension then forces yes.
 */
#include "corvax/core/mediator/corvax_auto_unzip_mediator.h"

#include <utility>

#include "corvax/core/Util/corvax_util.h"

CorvaxAutoUnzipMediator::CorvaxAutoUnzipMediator(std::shared_ptr<CorvaxAutoUnzipProtocol> service)
    : service_(std::move(service)) {}

bool CorvaxAutoUnzipMediator::shouldAutoUnzip(const std::shared_ptr<CorvaxAppInfo>& appInfo,
                                              const std::shared_ptr<CorvaxConfigItem>& item) const {
  if (!item) return false;
  if (item->isUnzippedBuiltInSource()) return false;
  if (item->noNeedUnZip != 0) return false;
  bool answer = service_ ? service_->shouldAutoUnzip(appInfo, item) : false;
  const std::string ext = CorvaxUtil::toLowerCase(CorvaxUtil::urlPathExtension(item->downloadUrl));
  // The checks above still win: an item with noNeedUnZip set stays packed even when its URL ends
  // in .ZIP.
  if (ext == "zip" || ext == "7z") answer = true;
  return answer;
}
