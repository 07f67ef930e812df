#include "corvax/default_injectImpl/kv/corvax_tavo_factory_impl.h"

#include "corvax/default_injectImpl/kv/corvax_tavo_impl.h"
#include "tavo/core/tavo.h"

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
  Tavo::initializeTavo(directory, TavoLogInfo, nullptr);
}
