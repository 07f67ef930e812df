/*
 * Wraps an optional injected factory, initialising it once at construction and passing the hub's
 * process mode to every store it creates.
 */
#include "corvax/core/storage/corvax_kv_storage_factory_mediator.h"

#include <stdexcept>
#include <utility>

CorvaxKVStorageFactoryMediator::CorvaxKVStorageFactoryMediator(
    std::shared_ptr<CorvaxKVStorageFactoryProtocol> factory, std::string directory,
    bool multiProcess)
    : factory_(std::move(factory)), directory_(std::move(directory)), multi_process_(multiProcess) {
  // Without a factory the first store request reports it; refusing here would
  // make setting up the hub's parameters throw.
  if (factory_) factory_->initializeKVStorage(directory_);
}

// The single null check for both public calls; only the constructor skips it.
CorvaxKVStorageFactoryProtocol& CorvaxKVStorageFactoryMediator::factory() {
  if (!factory_) throw std::runtime_error("注入类未实现ZOLTKVStorageFactoryProtocol必要方法");
  return *factory_;
}

void CorvaxKVStorageFactoryMediator::initializeKVStorage(const std::string& directory) {
  factory().initializeKVStorage(directory);
}

// The multiProcess flag always comes from construction, not from the caller.
std::shared_ptr<CorvaxKVStorageMediator> CorvaxKVStorageFactoryMediator::createKVStorageWithName(
    const std::string& name) {
  return std::make_shared<CorvaxKVStorageMediator>(
      factory().createKVStorageWithName(name, multi_process_));
}
