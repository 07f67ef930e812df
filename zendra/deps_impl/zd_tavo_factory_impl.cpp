/*
 * Opens client storages as Tavo stores. sharedInstance hands out one process-wide factory.
 * initializeKVStorage first lets StoreRootWatch warn running clients under another root, then sets
 * Tavo's root and sends Tavo's log lines into the client log at info level.
 * createKVStorageWithName opens multi-process stores under the current root and wraps each in
 * ZDTavoImpl.
 */
#include "zendra/deps_impl/zd_tavo_factory_impl.h"

#include <utility>

#include "tavo/core/tavo.h"
#include "zendra/core/zendra_log.h"
#include "zendra/deps_impl/store_root_watch.h"
#include "zendra/deps_impl/zd_tavo_impl.h"

std::shared_ptr<ZDTavoFactoryImpl> ZDTavoFactoryImpl::sharedInstance() {
  // Never destroyed, so threads still running at exit find it intact.
  static const auto* const instance =
      new std::shared_ptr<ZDTavoFactoryImpl>(std::make_shared<ZDTavoFactoryImpl>());
  return *instance;
}

std::shared_ptr<ZOLTKVStorageProtocol> ZDTavoFactoryImpl::createKVStorageWithName(
    std::string name) {
  // An empty id never reaches Tavo: the caller gets null, as when Tavo cannot open the store.
  if (name.empty()) return nullptr;
  std::shared_ptr<Tavo> store = Tavo::sharedTavoWithID(name, TAVO_MULTI_PROCESS, 0);
  if (store == nullptr) return nullptr;
  return std::make_shared<ZDTavoImpl>(std::move(store));
}

void ZDTavoFactoryImpl::initializeKVStorage(std::string directory) {
  ZD_LOG_INFO("initializeKVStorage", "initializeKVStorage");
  zendra::StoreRootWatch::BeforeRootChange(directory);
  Tavo::initializeTavo(directory, TavoLogInfo,
                       [](TavoLogLevel /*level*/, const char* file, int line, const char* function,
                          const std::string& message) {
                         ::zendra::LogFormat(::zendra::kLogInfo, __FILE__, __LINE__,
                                             "initializeKVStorage", "[TAVO_LOG] | %s:%d | %s | %s",
                                             file != nullptr ? file : "", line,
                                             function != nullptr ? function : "", message.c_str());
                       });
  ZD_LOG_INFO("initializeKVStorage", "path=%s", directory.c_str());
}
