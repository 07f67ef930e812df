/*
 * Bundles the shared pointers to the services a host hands to the hub.
 * CorvaxParam::checkValidDepends rejects a bundle that lacks kvStorageFactory, file or download,
 * and does not look at the others.
 */
#ifndef CORVAX_CORE_MODEL_CORVAX_DEPEND_PROTOCOL_H_
#define CORVAX_CORE_MODEL_CORVAX_DEPEND_PROTOCOL_H_

#include <memory>

#include "corvax/core/log/zolt_log_protocol.h"
#include "corvax/core/mediator/corvax_auto_unzip_protocol.h"
#include "corvax/core/mediator/corvax_version_control_protocol.h"
#include "corvax/core/mediator/zolt_download_protocol.h"
#include "corvax/core/mediator/zolt_file_protocol.h"

// Defined with the storage layer and the operation queues.
class CorvaxKVStorageFactoryProtocol;
class ZOLTThreadPoolProtocol;
class CorvaxDownloadStorageProtocol;

// The services a host injects; the first three are required.
struct CorvaxDependProtocol {
  std::shared_ptr<CorvaxKVStorageFactoryProtocol> kvStorageFactory;
  std::shared_ptr<ZOLTFileProtocol> file;
  std::shared_ptr<ZOLTDownloadProtocol> download;
  // Not checked by checkValidDepends, nor are the fields after it.
  std::shared_ptr<ZOLTThreadPoolProtocol> threadPool;
  std::shared_ptr<CorvaxVersionControlProtocol> versionControl;
  std::shared_ptr<ZOLTLogProtocol> log;
  std::shared_ptr<CorvaxDownloadStorageProtocol> downloadStorage;
  std::shared_ptr<CorvaxAutoUnzipProtocol> autoUnzip;
};

#endif  // CORVAX_CORE_MODEL_CORVAX_DEPEND_PROTOCOL_H_
