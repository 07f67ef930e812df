/*
 * Declares the center that owns one mediator per injected service, along with a copy of the
 * dependency set and the two root paths. Every holder except the thread mediator is created in the
 * constructor and never reassigned, so each getter returns the same object for the center's whole
 * life. The thread mediator is created once, on first request, guarded by a once_flag.
 */
#ifndef CORVAX_CORE_MEDIATOR_CORVAX_MEDIATOR_CENTER_H_
#define CORVAX_CORE_MEDIATOR_CORVAX_MEDIATOR_CENTER_H_

#include <memory>
#include <mutex>
#include <string>

#include "corvax/core/local/corvax_version_control_mediator.h"
#include "corvax/core/mediator/corvax_auto_unzip_mediator.h"
#include "corvax/core/mediator/corvax_download_mediator.h"
#include "corvax/core/mediator/corvax_file_mediator.h"
#include "corvax/core/mediator/corvax_log_mediator.h"
#include "corvax/core/mediator/thread/corvax_thread_mediator.h"
#include "corvax/core/model/corvax_depend_protocol.h"
#include "corvax/core/storage/corvax_download_storage_mediator.h"
#include "corvax/core/storage/corvax_kv_storage_factory_mediator.h"

// One holder per injected service; components find their services here.
class CorvaxMediatorCenter {
 public:
  // kvRootPath goes to the KV storage factory holder and resRootPath to the download storage
  // holder.
  CorvaxMediatorCenter(const CorvaxDependProtocol& depends, std::string kvRootPath,
                       std::string resRootPath, bool multiProcess);

  std::shared_ptr<CorvaxFileMediator> fileMediator() const { return file_; }
  std::shared_ptr<CorvaxDownloadMediator> downloadMediator() const { return download_; }
  std::shared_ptr<CorvaxLogMediator> logMediator() const { return log_; }
  std::shared_ptr<CorvaxAutoUnzipMediator> autoUnzipMediator() const { return autoUnzip_; }
  std::shared_ptr<CorvaxKVStorageFactoryMediator> kvStorageFactoryMediator() const {
    return kvStorageFactory_;
  }
  // Built on first use: a center that never runs work starts no threads.
  std::shared_ptr<CorvaxThreadMediator> threadMediator() const;
  std::shared_ptr<CorvaxVersionControlMediator> versionControlMediator() const {
    return versionControl_;
  }
  std::shared_ptr<CorvaxDownloadStorageMediator> downloadStorageMediator() const {
    return downloadStorage_;
  }

  // The center's own copy; threadMediator reads its threadPool long after the constructor's
  // argument is gone.
  const CorvaxDependProtocol& depends() const { return depends_; }
  const std::string& kvRootPath() const { return kvRootPath_; }
  const std::string& resRootPath() const { return resRootPath_; }
  bool multiProcess() const { return multiProcess_; }

 private:
  CorvaxDependProtocol depends_;
  // Must stay declared before kvStorageFactory_ and downloadStorage_, which the constructor builds
  // from it.
  std::string kvRootPath_;
  std::string resRootPath_;
  bool multiProcess_ = false;
  std::shared_ptr<CorvaxFileMediator> file_;
  std::shared_ptr<CorvaxKVStorageFactoryMediator> kvStorageFactory_;
  std::shared_ptr<CorvaxDownloadMediator> download_;
  std::shared_ptr<CorvaxLogMediator> log_;
  // Both are mutable so the const threadMediator can fill thread_ once. The std::once_flag also
  // makes the center neither copyable nor movable.
  mutable std::once_flag threadOnce_;
  mutable std::shared_ptr<CorvaxThreadMediator> thread_;
  std::shared_ptr<CorvaxVersionControlMediator> versionControl_;
  std::shared_ptr<CorvaxDownloadStorageMediator> downloadStorage_;
  std::shared_ptr<CorvaxAutoUnzipMediator> autoUnzip_;
};

#endif  // CORVAX_CORE_MEDIATOR_CORVAX_MEDIATOR_CENTER_H_
