/*
 * Forwards a subset of the storage protocol to one injected store, routing each call through
 * storage() so that a null store throws before any forwarding happens.
 */
#include "corvax/core/storage/corvax_kv_storage_mediator.h"

#include <stdexcept>
#include <utility>

CorvaxKVStorageMediator::CorvaxKVStorageMediator(std::shared_ptr<CorvaxKVStorageProtocol> storage)
    : storage_(std::move(storage)) {}

// Construction accepts null; the failure surfaces only at first use.
CorvaxKVStorageProtocol& CorvaxKVStorageMediator::storage() {
  if (!storage_) throw std::runtime_error("注入类未实现CorvaxKVStorageProtocol必要方法");
  return *storage_;
}

std::vector<std::string> CorvaxKVStorageMediator::allKeys() {
  return storage().allKeys();
}

void CorvaxKVStorageMediator::clearAll() {
  storage().clearAll();
}

std::shared_ptr<CorvaxConfigItem> CorvaxKVStorageMediator::objectForKey(const std::string& key) {
  return storage().objectForKey(key);
}

void CorvaxKVStorageMediator::removeValueForKey(const std::string& key) {
  storage().removeValueForKey(key);
}

// Returns the store's own result; the mediator adds no checks on the item or the key.
bool CorvaxKVStorageMediator::setObject(std::shared_ptr<CorvaxConfigItem> value,
                                        const std::string& key) {
  return storage().setObject(std::move(value), key);
}

void CorvaxKVStorageMediator::setUpdateCallback(std::function<void()> callback) {
  storage().setUpdateCallback(std::move(callback));
}

void CorvaxKVStorageMediator::sync() {
  storage().sync();
}
