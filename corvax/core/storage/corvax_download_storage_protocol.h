// Lets a host decide where the hub keeps the files of a resource version.
#ifndef VANTRY_CORVAX_CORE_STORAGE_CORVAX_DOWNLOAD_STORAGE_PROTOCOL_H_
#define VANTRY_CORVAX_CORE_STORAGE_CORVAX_DOWNLOAD_STORAGE_PROTOCOL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/vantry_export.h"

struct CorvaxAppInfo;

// Shared-pointer owned; implementations must be final.
class VANTRY_API CorvaxDownloadStorageProtocol {
 public:
  // The downloaded file.
  virtual std::string sourceFilePath(std::shared_ptr<CorvaxAppInfo> appInfo,
                                     const std::string& resId, const std::string& storageName,
                                     int32_t version, const std::string& downloadUrl) = 0;
  // The downloaded file of an encrypted resource.
  virtual std::string encryptedFilePath(std::shared_ptr<CorvaxAppInfo> appInfo,
                                        const std::string& resId, const std::string& storageName,
                                        int32_t version, const std::string& downloadUrl) = 0;
  // Where an archive is unpacked.
  virtual std::string unzipDirectoryPath(std::shared_ptr<CorvaxAppInfo> appInfo,
                                         const std::string& resId, const std::string& storageName,
                                         int32_t version, const std::string& downloadUrl) = 0;
  // A difference file; nothing in the hub asks for it.
  virtual std::string diffFilePath(std::shared_ptr<CorvaxAppInfo> appInfo, const std::string& resId,
                                   const std::string& storageName, int32_t version,
                                   const std::string& downloadUrl) = 0;

 protected:
  CorvaxDownloadStorageProtocol() = default;
  CorvaxDownloadStorageProtocol(const CorvaxDownloadStorageProtocol&) = default;
  CorvaxDownloadStorageProtocol& operator=(const CorvaxDownloadStorageProtocol&) = default;
  ~CorvaxDownloadStorageProtocol() = default;
};

#endif  // VANTRY_CORVAX_CORE_STORAGE_CORVAX_DOWNLOAD_STORAGE_PROTOCOL_H_
