// The hub's directory layout, unless a host injected its own.
#ifndef VANTRY_CORVAX_CORE_STORAGE_CORVAX_DOWNLOAD_STORAGE_MEDIATOR_H_
#define VANTRY_CORVAX_CORE_STORAGE_CORVAX_DOWNLOAD_STORAGE_MEDIATOR_H_

#include <cstdint>
#include <memory>
#include <string>

#include "corvax/core/storage/corvax_download_storage_protocol.h"
#include "platform/vantry_export.h"

// Built-in layout under root R:
//   R/corvax/<appId>/<app|common>/<env>/<resId>_<version>[.<extension>]
// Every path request creates the directories it names. A resource ID that
// could leave the hub directory gets the empty path and creates nothing.
class VANTRY_API CorvaxDownloadStorageMediator final : public CorvaxDownloadStorageProtocol {
 public:
  // An empty `resRootPath` means the HOME directory, and without HOME the
  // working directory.
  CorvaxDownloadStorageMediator(std::shared_ptr<CorvaxDownloadStorageProtocol> service,
                                const std::string& resRootPath);

  std::string sourceFilePath(std::shared_ptr<CorvaxAppInfo> appInfo, const std::string& resId,
                             const std::string& storageName, int32_t version,
                             const std::string& downloadUrl) override;
  std::string encryptedFilePath(std::shared_ptr<CorvaxAppInfo> appInfo, const std::string& resId,
                                const std::string& storageName, int32_t version,
                                const std::string& downloadUrl) override;
  std::string unzipDirectoryPath(std::shared_ptr<CorvaxAppInfo> appInfo, const std::string& resId,
                                 const std::string& storageName, int32_t version,
                                 const std::string& downloadUrl) override;
  std::string diffFilePath(std::shared_ptr<CorvaxAppInfo> appInfo, const std::string& resId,
                           const std::string& storageName, int32_t version,
                           const std::string& downloadUrl) override;

  // Always the built-in layout, even with an injected service.
  std::string uncompressedFilePath(const std::shared_ptr<CorvaxAppInfo>& appInfo,
                                   const std::string& resId, int32_t version);
  std::string hubDirectory(const std::shared_ptr<CorvaxAppInfo>& appInfo);
  bool hasCustomStorage() const { return service_ != nullptr; }
  const std::string& rootDirectory() const { return root_; }

 private:
  std::string resourceBasePath(const std::shared_ptr<CorvaxAppInfo>& appInfo,
                               const std::string& resId, int32_t version);
  std::string filePath(const std::shared_ptr<CorvaxAppInfo>& appInfo, const std::string& resId,
                       int32_t version, const std::string& extension);

  std::string root_;
  std::shared_ptr<CorvaxDownloadStorageProtocol> service_;
};

#endif  // VANTRY_CORVAX_CORE_STORAGE_CORVAX_DOWNLOAD_STORAGE_MEDIATOR_H_
