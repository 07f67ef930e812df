/*
 * Builds the hub's file paths from a root directory, the app's relative directory, the resource ID
 * and the version, or forwards the four protocol requests to an injected service when one was
 * given. Building a path creates directories as a side effect; an invalid resource ID or missing
 * app info yields the empty path.
 */
#include "corvax/core/storage/corvax_download_storage_mediator.h"

#include <cstdlib>
#include <utility>

#include "corvax/core/Util/corvax_file_helper.h"
#include "corvax/core/Util/corvax_path_separator.h"
#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/model/corvax_app_info.h"

namespace {

// Read once per process; later changes of the environment do not move the hubs.
const std::string& homeDirectory() {
  // Never destroyed: download threads may still ask during exit.
  static const std::string* const home = [] {
    // A missing HOME becomes the empty string, which the constructor replaces with "." when no
    // root was given.
    const char* value = std::getenv("HOME");
    return new std::string(value != nullptr ? value : "");
  }();
  return *home;
}

// The URL's extension names the downloaded file. Text that would add path
// components (a dot earlier in the URL than its last slash) or control
// characters could place the file outside its version's slot, so it counts
// as no extension.
std::string safeExtension(const std::string& downloadUrl) {
  // Example: an extension of zip passes as it is, while one holding a slash or a byte below 0x20
  // gives the empty extension.
  std::string ext = CorvaxUtil::urlPathExtension(downloadUrl);
  for (char c : ext) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return std::string();
  }
  return ext;
}

}  // namespace

// Without any root the hub stays below the working directory rather than at
// the top of the file system.
CorvaxDownloadStorageMediator::CorvaxDownloadStorageMediator(
    std::shared_ptr<CorvaxDownloadStorageProtocol> service, const std::string& resRootPath)
    : root_(!resRootPath.empty() ? resRootPath : homeDirectory()), service_(std::move(service)) {
  if (root_.empty()) root_ = ".";
}

std::string CorvaxDownloadStorageMediator::hubDirectory(
    const std::shared_ptr<CorvaxAppInfo>& appInfo) {
  if (!appInfo) return std::string();
  // Example: root /data, separator / and relative directory a/b give /data/corvax/a/b; that folder
  // is ensured to exist on each call.
  std::string dir =
      root_ + kCorvaxPathSeparator + "corvax" + kCorvaxPathSeparator + appInfo->relativeDirectory();
  CorvaxFileHelper::ensureDirectoryExists(dir, true);
  return dir;
}

std::string CorvaxDownloadStorageMediator::resourceBasePath(
    const std::shared_ptr<CorvaxAppInfo>& appInfo, const std::string& resId, int32_t version) {
  // The checks come before hubDirectory, so a rejected request creates no directory at all.
  // Version 3 of resource r under /data/corvax/a/b gives /data/corvax/a/b/r_3.
  if (!appInfo || !CorvaxUtil::isValidResId(resId)) return std::string();
  return hubDirectory(appInfo) + kCorvaxPathSeparator + resId + "_" + std::to_string(version);
}

std::string CorvaxDownloadStorageMediator::filePath(const std::shared_ptr<CorvaxAppInfo>& appInfo,
                                                    const std::string& resId, int32_t version,
                                                    const std::string& extension) {
  std::string base = resourceBasePath(appInfo, resId, version);
  if (base.empty()) return base;
  // The base path itself is created as a folder, so a file request also makes the version folder
  // that unzipDirectoryPath names; the file sits beside it as the base plus the extension.
  CorvaxFileHelper::ensureDirectoryExists(base, true);
  // An empty extension still appends the dot, giving r_3. for example.
  return base + "." + extension;
}

std::string CorvaxDownloadStorageMediator::sourceFilePath(std::shared_ptr<CorvaxAppInfo> appInfo,
                                                          const std::string& resId,
                                                          const std::string& storageName,
                                                          int32_t version,
                                                          const std::string& downloadUrl) {
  // An injected service decides the path alone; the resource ID check and directory creation apply
  // only to the built-in layout.
  if (service_) {
    return service_->sourceFilePath(std::move(appInfo), resId, storageName, version, downloadUrl);
  }
  return filePath(appInfo, resId, version, safeExtension(downloadUrl));
}

std::string CorvaxDownloadStorageMediator::encryptedFilePath(std::shared_ptr<CorvaxAppInfo> appInfo,
                                                             const std::string& resId,
                                                             const std::string& storageName,
                                                             int32_t version,
                                                             const std::string& downloadUrl) {
  if (service_) {
    return service_->encryptedFilePath(std::move(appInfo), resId, storageName, version,
                                       downloadUrl);
  }
  // Encrypted downloads always use the fixed extension resc, whatever the URL says.
  return filePath(appInfo, resId, version, "resc");
}

std::string CorvaxDownloadStorageMediator::unzipDirectoryPath(
    std::shared_ptr<CorvaxAppInfo> appInfo, const std::string& resId,
    const std::string& storageName, int32_t version, const std::string& downloadUrl) {
  if (service_) {
    return service_->unzipDirectoryPath(std::move(appInfo), resId, storageName, version,
                                        downloadUrl);
  }
  // The unpack folder is the version's base path with no extension, and unlike the file paths it
  // is not created here; only hubDirectory's folder is.
  return resourceBasePath(appInfo, resId, version);
}

std::string CorvaxDownloadStorageMediator::diffFilePath(std::shared_ptr<CorvaxAppInfo> appInfo,
                                                        const std::string& resId,
                                                        const std::string& storageName,
                                                        int32_t version,
                                                        const std::string& downloadUrl) {
  if (service_) {
    return service_->diffFilePath(std::move(appInfo), resId, storageName, version, downloadUrl);
  }
  return filePath(appInfo, resId, version, "diff");
}

std::string CorvaxDownloadStorageMediator::uncompressedFilePath(
    const std::shared_ptr<CorvaxAppInfo>& appInfo, const std::string& resId, int32_t version) {
  // Fixed extension comp; the resource ID check and folder creation of filePath apply here too.
  return filePath(appInfo, resId, version, "comp");
}
