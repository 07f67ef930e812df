#include "corvax/default_injectImpl/kv/corvax_tavo_factory_impl.h"

#include "corvax/core/log/corvax_log.h"
#include "corvax/core/mediator/corvax_active_param.h"
#include "corvax/core/mediator/corvax_mediator_center.h"
#include "corvax/default_injectImpl/kv/corvax_tavo_impl.h"
#include "tavo/core/tavo.h"
#include "zendra/deps_impl/store_root_watch.h"

namespace {

ZOLTLogLevel hubLevel(TavoLogLevel level) {
  switch (level) {
    case TavoLogDebug:
      return ZOLTLogLevel::Debug;
    case TavoLogInfo:
      return ZOLTLogLevel::Info;
    case TavoLogWarning:
      return ZOLTLogLevel::Warn;
    default:
      return ZOLTLogLevel::Error;
  }
}

// Store lines go where the hub's own lines go: to the logger of the active
// hub parameters, or nowhere when there is none. Standard output may be the
// host's data.
void forwardStoreLine(TavoLogLevel level, const char* file, int line, const char* function,
                      const std::string& message) {
  auto center = CorvaxActiveParam::mediatorCenter();
  auto logger = center ? center->logMediator() : nullptr;
  if (!logger || !logger->hasLogger()) return;
  logger->log(hubLevel(level), corvaxSourceName(file).c_str(), line,
              function != nullptr ? function : "", message);
}

}  // namespace

std::shared_ptr<CorvaxTavoFactoryImpl> CorvaxTavoFactoryImpl::sharedInstance() {
  // Never destroyed, so threads still running at exit find it intact.
  static const auto* const instance =
      new std::shared_ptr<CorvaxTavoFactoryImpl>(std::make_shared<CorvaxTavoFactoryImpl>());
  return *instance;
}

std::shared_ptr<CorvaxKVStorageProtocol> CorvaxTavoFactoryImpl::createKVStorageWithName(
    std::string name, bool multiProcess) {
  if (name.empty()) return nullptr;
  return std::make_shared<CorvaxTavoImpl>(name, multiProcess);
}

void CorvaxTavoFactoryImpl::initializeKVStorage(std::string directory) {
  // A configuration client started earlier would open its later stores here.
  zendra::StoreRootWatch::BeforeRootChange(directory);
  Tavo::initializeTavo(directory, TavoLogInfo, forwardStoreLine);
}
