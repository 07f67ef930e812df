/*
 * Builds each service holder once, in the constructor, from the host's dependencies; only the
 * thread holder waits for first use.
 */
#include "corvax/core/mediator/corvax_mediator_center.h"

#include <utility>

// The KV factory and download storage are given the members kvRootPath_, resRootPath_ and
// multiProcess_, because the parameters have already been moved from. This works only because
// those members are declared before the holders.
CorvaxMediatorCenter::CorvaxMediatorCenter(const CorvaxDependProtocol& depends,
                                           std::string kvRootPath, std::string resRootPath,
                                           bool multiProcess)
    : depends_(depends),
      kvRootPath_(std::move(kvRootPath)),
      resRootPath_(std::move(resRootPath)),
      multiProcess_(multiProcess),
      file_(std::make_shared<CorvaxFileMediator>(depends.file)),
      kvStorageFactory_(std::make_shared<CorvaxKVStorageFactoryMediator>(
          depends.kvStorageFactory, kvRootPath_, multiProcess_)),
      download_(std::make_shared<CorvaxDownloadMediator>(depends.download)),
      log_(std::make_shared<CorvaxLogMediator>(depends.log)),
      versionControl_(std::make_shared<CorvaxVersionControlMediator>(depends.versionControl)),
      downloadStorage_(
          std::make_shared<CorvaxDownloadStorageMediator>(depends.downloadStorage, resRootPath_)),
      autoUnzip_(std::make_shared<CorvaxAutoUnzipMediator>(depends.autoUnzip)) {}

std::shared_ptr<CorvaxThreadMediator> CorvaxMediatorCenter::threadMediator() const {
  // Concurrent first calls build just one mediator. If construction throws, the flag stays unset
  // and the next call tries again.
  std::call_once(threadOnce_,
                 [this] { thread_ = std::make_shared<CorvaxThreadMediator>(depends_.threadPool); });
  return thread_;
}
