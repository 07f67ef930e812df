/*
 * Checks a CorvaxParam and keeps its mediator center. checkValid stops at the first missing item:
 * the four identity strings in order, then the three required services. The center is read and
 * replaced only through atomic shared_ptr operations.
 */
#include "corvax/core/model/corvax_param.h"

#include <atomic>
#include <utility>

#include "corvax/core/mediator/corvax_mediator_center.h"
#include "corvax/core/model/corvax_error_code.h"

namespace {

CorvaxErrorPtr configError(const std::string& what) {
  // Every configuration error is 10002 made by errorWithCode, so its text travels under the
  // "message" key.
  return CorvaxError::errorWithCode(kCorvaxErrorBadParameter, "外部配置错误：" + what);
}

}  // namespace

CorvaxErrorPtr CorvaxParam::checkValid() const {
  if (appVersion.empty()) return configError("未设置appVersion");
  if (ondrix.empty()) return configError("未设置ondrix");
  if (deviceType.empty()) return configError("未设置deviceType");
  if (systemVersion.empty()) return configError("未设置systemVersion");
  // The strings are checked before the services: with appVersion empty and no file service, only
  // the appVersion error comes back.
  return checkValidDepends(depends);
}

CorvaxErrorPtr CorvaxParam::checkValidDepends(const CorvaxDependProtocol& deps) {
  if (!deps.kvStorageFactory) return configError("未注入ZOLTKVStorageFactoryProtocol");
  if (!deps.file) return configError("未注入ZOLTFileProtocol");
  if (!deps.download) return configError("未注入ZOLTDownloadProtocol");
  return nullptr;
}

void CorvaxParam::initMediatorCenter() {
  // Built from depends, kvRootPath, resRootPath and multiProcess as they stand at this call.
  setMediatorCenter(
      std::make_shared<CorvaxMediatorCenter>(depends, kvRootPath, resRootPath, multiProcess));
}

// Workers read the center while a host may rebuild it, hence the atomic access.
std::shared_ptr<CorvaxMediatorCenter> CorvaxParam::mediatorCenter() const {
  return std::atomic_load(&mediatorCenter_);
}

void CorvaxParam::setMediatorCenter(std::shared_ptr<CorvaxMediatorCenter> center) {
  // Pairs with the atomic_load in mediatorCenter, so a reader sees either the old center or the
  // new one.
  std::atomic_store(&mediatorCenter_, std::move(center));
}
